/*
 * Turns open sales into lay-buys, takes payments on them, and supplies the list, search, input
 * checks and premium arithmetic around that. AcceptLayBuy and TakeLayBuyPayment check their
 * arguments and then run acceptOnce or payOnce through RunUnitOfWork, which may run them again, so
 * both build their result afresh on each run. Both lock the invoice_db row before they decide
 * anything. What is owed is not stored: it is the document's total less the sum of its trans_db
 * rows, the deposit included. Situations a person can meet come back as a Refusal, while wrong
 * arguments from the calling code raise MostrelError.
 */
#include "LayBuys.h"

#include "DocumentCodes.h"
#include "Documents.h"
#include "Numbering.h"
#include "SaleRules.h"

#include "core/Database.h"
#include "core/SortClause.h"
#include "core/UnitOfWork.h"
#include "core/Dataset.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/IniFile.h"

#include <cmath>

namespace {


// Half to even, for the four-decimal premium.
qint64 divideHalfEven(qint64 numerator, qint64 denominator)
{
    // Division cuts towards zero, and the remainder then decides whether to move one step further
    // out. The denominator must be above 0. A tie goes to the even neighbour: 100 / 8 is 12
    // remainder 4 and stays 12, while 300 / 8 is 37 remainder 4 and becomes 38.
    qint64 q = numerator / denominator;
    const qint64 r = numerator % denominator;
    const qint64 twice = 2 * (r < 0 ? -r : r);
    if (twice > denominator || (twice == denominator && q % 2 != 0))
        q += (numerator < 0) ? -1 : 1;
    return q;
}

// Half away from zero, as the server stores a value into a two-decimal column.
qint64 divideHalfAway(qint64 numerator, qint64 denominator)
{
    // Differs from divideHalfEven only on ties, which move outwards here: 1250 / 100 gives 13 and
    // -1250 / 100 gives -13. The denominator must be above 0 here too.
    qint64 q = numerator / denominator;
    const qint64 r = numerator % denominator;
    if (2 * (r < 0 ? -r : r) >= denominator)
        q += (numerator < 0) ? -1 : 1;
    return q;
}

// Refusal texts shown to a person. kNotClosed also answers for a document that is gone, and
// kNotLayBuy for a lay-buy without a number.
const QString kNotClosed = QStringLiteral("Invoice already closed!");
const QString kNotLayBuy = QStringLiteral("This is not a Lay Buy account!");

// The document as it stood when its row was locked. The values hold only until that unit of work
// ends, so don't keep them beyond it.
struct LockedDocument {
    QString state;
    qlonglong invNo = 0;
    QVariant branchNo; // may be null
    qint64 invDate = 0;
    Money invTotal;
    AgeingBuckets ageing;
};

// Reads the document with its row locked until the unit of work ends; nothing when it is gone.
std::optional<LockedDocument> lockDocument(const QSqlDatabase &db, qlonglong documentNr)
{
    // The columns are read by position below, so a change to this list must be matched in the
    // q.value() indexes.
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT InvClose, InvNo, BranchNo, InvDate, InvTotal, "
                                            "Days30, Days60, Days90, Days120 FROM invoice_db WHERE Nr = ? FOR UPDATE"),
                         {documentNr});
    if (!q.next())
        return std::nullopt;
    LockedDocument d;
    d.state = q.value(0).toString();
    d.invNo = q.value(1).toLongLong();
    d.branchNo = q.value(2);
    d.invDate = q.value(3).toLongLong();
    d.invTotal = Money::fromVariant(q.value(4));
    d.ageing.days30 = Money::fromVariant(q.value(5));
    d.ageing.days60 = Money::fromVariant(q.value(6));
    d.ageing.days90 = Money::fromVariant(q.value(7));
    d.ageing.days120 = Money::fromVariant(q.value(8));
    return d;
}

// Adds up every payment row of the document, the deposit row included, since the description is
// not looked at. A NULL branch counts as 0 on both sides, which matches rows that insertPaymentRow
// stored with a NULL branch.
Money paidOn(const QSqlDatabase &db, qlonglong invNo, const QVariant &branchNo)
{
    // SUM gives NULL when no row matches, so the balance then depends on fromVariant reading NULL
    // as zero.
    const QVariant sum = SqlValue(db, QStringLiteral("SELECT SUM(Ammount) FROM trans_db WHERE LinkID = ? AND COALESCE(BranchNo, 0) = ?"),
                                  {invNo, branchNo.isNull() ? 0 : branchNo.toLongLong()});
    return Money::fromVariant(sum);
}

// LinkID takes the document's InvNo, not its Nr, so doc must already carry its number; a row
// written with 0 would not be found as this document's payment.
void insertPaymentRow(const QSqlDatabase &db, const QString &description, Money amount, qint64 date,
                      const LockedDocument &doc, const QString &paymentType, const QString &user)
{
    RunSql(db, QStringLiteral("INSERT INTO trans_db (Description, Ammount, Date, LinkID, PaymentType, PaymentBy, BranchNo) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)"),
           {description, amount.toString(), date, doc.invNo, paymentType, user, doc.branchNo});
}

// One attempt at accepting. The order matters: lock, check the state, total the lines, check the
// deposit, and only then assign a number, so a refused sale does not use one up.
Refusable<LayBuyAccepted> acceptOnce(const QSqlDatabase &db, qlonglong documentNr, const LayBuyTerms &t)
{
    Transaction unit(db);
    LayBuyAccepted r;
    const std::optional<LockedDocument> doc = lockDocument(db, documentNr);
    if (!doc)
        return Refusal{kNotClosed};
    r.invNo = doc->invNo;
    r.total = doc->invTotal;
    // Must come before the test for Open. After a connection lost during the commit the person is
    // told to try again, and this branch makes the second try harmless: made stays false, no
    // second deposit row is written, and premium is left at its default.
    if (doc->state == DocState::LaybO)
        return r; // a lay-buy already: nothing to do
    if (doc->state != DocState::Open)
        return Refusal{kNotClosed};
    // Every write of a line takes the document's lock first: this is the total
    // of the lines that stay with the lay-buy.
    r.total = SaleTotal(db, documentNr);
    // Compared with the total just read from the lines, not with the stored InvTotal, which may be
    // out of date. A deposit equal to the total is accepted.
    if (t.deposit > r.total)
        return Refusal{kLayBuyTooMuch};
    r.premium = LayBuyPremium(r.total, t.deposit, t.termMonths);
    // The locked copy was read before numbering and may still hold 0. The deposit row needs the
    // assigned number, so it is written from this corrected copy.
    LockedDocument numbered = *doc;
    numbered.invNo = r.invNo = AssignInvoiceNumber(db, documentNr);
    // AmmTendered gets the full total and not the deposit; the deposit is recorded only as a
    // payment row.
    RunSql(db, QStringLiteral("UPDATE invoice_db SET InvClose = ?, InvTotal = ?, AmmTendered = ?, TermMonths = ?, "
                              "Premium = ?, InvoiceType = ? WHERE Nr = ?"),
           {DocState::LaybO, r.total.toString(), r.total.toString(), t.termMonths,
            r.premium.toString(), PayCode::LayBuy, documentNr});
    // Written for a deposit of 0.00 as well. From here on the balance follows from the rows: a
    // total of 1000.00 with a deposit of 200.00 leaves 800.00 owing.
    insertPaymentRow(db, LayBuyRow::Deposit, t.deposit, numbered.invDate, numbered, t.paymentType, t.user);
    unit.commit();
    r.made = true;
    return r;
}

// One attempt at a payment. The payment row, the possible completion with its stock deduction, and
// the ageing reduction share one transaction, so none of them is kept without the others.
Refusable<LayBuyPayment> payOnce(const QSqlDatabase &db, qlonglong documentNr, Money amount, const QString &paymentType,
                                 const QString &user, int dateCode, int todayCode)
{
    Transaction unit(db);
    LayBuyPayment r;
    const std::optional<LockedDocument> doc = lockDocument(db, documentNr);
    // A payment needs the lay-buy's number: its rows are found by it.
    if (!doc || (doc->state != DocState::LaybO && doc->state != DocState::LaybC) || doc->invNo == 0)
        return Refusal{kNotLayBuy};
    // The row lock makes a second payment on this lay-buy wait here, so the balance read is the current one.
    r.owingBefore = doc->invTotal - paidOn(db, doc->invNo, doc->branchNo);
    // Paying exactly what is owed is allowed, and it is what completes the lay-buy. With 800.00
    // owing, 800.00 passes and 800.01 is refused.
    if (amount > r.owingBefore)
        return Refusal{kLayBuyTooMuch};
    insertPaymentRow(db, LayBuyRow::Payment, amount, dateCode, *doc, paymentType, user);
    r.owingAfter = r.owingBefore - amount;
    // The test for LaybO keeps stock from being deducted twice: a payment of 0.00 on a LaybC
    // document also ends with nothing owing but must not complete it again.
    if (r.owingAfter == Money() && doc->state == DocState::LaybO) {
        RunSql(db, QStringLiteral("UPDATE invoice_db SET InvClose = ?, InvDate = ? WHERE Nr = ?"),
               {DocState::LaybC, todayCode, documentNr});
        // Runs inside the open transaction, so the stock goes down only if the payment and the
        // change to LaybC are committed too.
        DeductInvoiceStock(db, documentNr);
        r.completed = true;
    }
    // Uses the buckets read under the row lock, so an earlier payment has already been taken off
    // them.
    r.agedBucket = AgeingBucketToReduce(doc->ageing);
    // The column name comes from the fixed four above, never from outside.
    RunSql(db, QStringLiteral("UPDATE invoice_db SET %1 = COALESCE(%1, 0) - ? WHERE Nr = ?").arg(QuoteIdentifier(r.agedBucket)),
           {amount.toString(), documentNr});
    unit.commit();
    return r;
}

} // namespace

QStringList LayBuyPaymentTypes()
{
    return {PayCode::Cash, PayCode::CreditCard, PayCode::Cheques, QStringLiteral("Other")};
}

// Also serves as the list of names allowed into the ORDER BY clause. A column added here becomes
// sortable and must exist in invoice_db.
QStringList LayBuySortColumns()
{
    return {QStringLiteral("InvNo"),   QStringLiteral("ClientName"), QStringLiteral("ClientVatNo"), QStringLiteral("InvDate"),
            QStringLiteral("InvBy"),   QStringLiteral("InvTotal"),   QStringLiteral("InvClose")};
}

// The name must match exactly, upper and lower case included.
QString NextLayBuySort(const QString &currentSort, const QString &column)
{
    if (!LayBuySortColumns().contains(column))
        return QString();
    return NextSortClause(currentSort, column);
}

// A column name cannot be bound as a value, so the sort goes into the SQL as text, and only after
// OrderByOf has checked it against the allowed columns. The states are bound as usual.
LayBuyListQuery BuildLayBuyList(const QString &sort)
{
    const QString orderBy = OrderByOf(sort, LayBuySortColumns());
    if (orderBy.isEmpty())
        throw MostrelError(QStringLiteral("Cannot order the lay-buy list by \"%1\".").arg(sort));
    return {QStringLiteral("select * from invoice_db where InvClose in (?, ?) order by ") + orderBy,
            {DocState::LaybO, DocState::LaybC}};
}

// Searches the rows the list already holds and sends no query, so a lay-buy added since the list
// was opened is not found.
bool FindLayBuy(Dataset &list, LayBuySearch by, const QString &text)
{
    if (!list.isActive())
        return false;
    const int stateField = list.fieldIndex(QStringLiteral("InvClose"));
    const int field = list.fieldIndex(by == LayBuySearch::InvNo ? QStringLiteral("InvNo")
                                      : by == LayBuySearch::Name ? QStringLiteral("ClientName")
                                                                 : QStringLiteral("ClientVatNo"));
    if (stateField < 0 || field < 0)
        return false;
    qlonglong number = 0;
    // The text is turned into a number once, before the loop. Spaces around it are ignored, but
    // "12a" finds nothing rather than 12. Name and reference searches use the text untrimmed.
    if (by == LayBuySearch::InvNo) {
        bool ok = false;
        number = text.trimmed().toLongLong(&ok);
        if (!ok)
            return false;
    }
    for (int r = 0; r < list.recordCount(); ++r) {
        const QString state = list.value(r, stateField).toString();
        if (state != DocState::LaybO && state != DocState::LaybC)
            continue;
        const QVariant v = list.value(r, field);
        // The null check matters because a NULL number converts to 0 and would otherwise match a
        // search for 0.
        const bool match = by == LayBuySearch::InvNo ? !v.isNull() && v.toLongLong() == number
                                                     : v.toString().startsWith(text, Qt::CaseInsensitive);
        if (match) {
            list.moveTo(r);
            return true;
        }
    }
    return false;
}

// The query for a document without a number still selects from trans_db, so the result has the
// usual columns and simply no rows.
LayBuyListQuery BuildLayBuyPayments(qint64 invNo, qint64 branchNo)
{
    // A sale not yet numbered has no payments, whatever rows point at 0.
    if (invNo == 0)
        return {QStringLiteral("select * from trans_db where 1 = 0"), {}};
    // A NULL branch in a payment row counts as 0, as in paidOn, so the rows listed are those that
    // make up the balance. For a document whose own branch is NULL the caller has to pass 0.
    return {QStringLiteral("select * from trans_db where LinkID = ? and COALESCE(BranchNo, 0) = ? order by Nr"),
            {invNo, branchNo}};
}

// Keeps negative input away from AcceptLayBuy and TakeLayBuyPayment, which raise an error for it
// instead of returning a refusal. An amount of 0.00 passes.
Refusable<Money> ParseLayBuyAmount(const QString &text)
{
    const std::optional<Money> m = Money::parse(text);
    if (!m)
        return Refusal{QStringLiteral("\"%1\" is not an amount. Type an amount such as 150.00.").arg(text)};
    if (*m < Money())
        return Refusal{QStringLiteral("An amount may not be negative (\"%1\").").arg(text)};
    return *m;
}

Refusable<int> ParseLayBuyTerm(const QString &text)
{
    int term = 0;
    if (!IniFile::parseInteger(text, &term) || term <= 0)
        return Refusal{QStringLiteral("The term must be a whole number of months above 0 (\"%1\").").arg(text)};
    return term;
}

// An empty setting means 0 percent, so the proposed deposit is 0.00. The finite check turns away a
// value such as infinity or not-a-number, which could not be rounded to an amount.
Refusable<double> LayBuyDepositPercent(const IniFile &settings)
{
    const QString text = settings.readString(Keys::LayBuyDeposit).trimmed();
    double v = 0;
    if (text.isEmpty())
        return 0.0;
    if (!IniFile::parseFloat(text, &v) || !std::isfinite(v))
        return Refusal{QStringLiteral("The lay-buy deposit in the settings (LayBuySetup/Deposit = \"%1\") is not a number.").arg(text)};
    return v;
}

// An empty setting gives 0, and numbers of 0 or below are not refused here. The result therefore
// needs its own check before it is used as a term, since LayBuyPremium raises an error for such
// values.
Refusable<int> LayBuyTermSetting(const IniFile &settings)
{
    const QString text = settings.readString(Keys::LayBuyTerm).trimmed();
    int v = 0;
    if (text.isEmpty())
        return 0;
    if (!IniFile::parseInteger(text, &v))
        return Refusal{QStringLiteral("The lay-buy term in the settings (LayBuySetup/Term = \"%1\") is not a whole number.").arg(text)};
    return v;
}

// 12.5 percent of 199.99 is 24.99875, which becomes 25.00.
Money ProposedDeposit(double depositPercent, Money saleTotal)
{
    return Money::rounded(static_cast<long double>(depositPercent) * saleTotal.toLongDouble() / 100.0L);
}

// Relies on toString writing a decimal point: "100.00" loses its zeros to become "100." and then
// its point, but a bare "100" would be cut down to "1". A negative zero is shown as "0".
QString PlainNumberText(Money amount)
{
    QString text = amount.toString();
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

qint64 LayBuyPremiumTenThousandths(Money saleTotal, Money deposit, int termMonths)
{
    if (termMonths <= 0)
        throw MostrelError(QStringLiteral("The term must be a whole number of months above 0 (\"%1\").").arg(termMonths));
    return divideHalfEven((saleTotal - deposit).cents() * 100, termMonths);
}

Money LayBuyPremium(Money saleTotal, Money deposit, int termMonths)
{
    return Money::fromCents(divideHalfAway(LayBuyPremiumTenThousandths(saleTotal, deposit, termMonths), 100));
}

// Both checks run before the unit of work, so a wrong argument raises its error without touching
// the database. The texts passed along differ by what is known: nothing was saved, the outcome of
// the commit is unclear, or a record is held elsewhere.
Refusable<LayBuyAccepted> AcceptLayBuy(const QSqlDatabase &db, qlonglong documentNr, const LayBuyTerms &terms)
{
    if (terms.deposit < Money())
        throw MostrelError(QStringLiteral("An amount may not be negative (\"%1\").").arg(terms.deposit.toString()));
    if (terms.termMonths <= 0)
        throw MostrelError(QStringLiteral("The term must be a whole number of months above 0 (\"%1\").").arg(terms.termMonths));
    return RunUnitOfWork([&] { return acceptOnce(db, documentNr, terms); },
                         {QStringLiteral("The database connection was lost; the sale was not made a lay-buy. Try again."),
                          QStringLiteral("The database connection was lost while the lay-buy was being saved; it may have "
                                         "been made. Try again: a sale is not made a lay-buy twice."),
                          QStringLiteral("Another till or window is holding a record this lay-buy needs; the sale was not "
                                         "made a lay-buy. Try again."),
                          {}});
}

// Tests for more than 0, so a bucket at zero or below is passed over. With Days120 at 0.00, Days90
// at 50.00 and Days60 at 30.00 the answer is Days90, and a payment of 80.00 leaves it at -30.00.
// The names returned are used as column names in payOnce.
QString AgeingBucketToReduce(const AgeingBuckets &b)
{
    if (b.days120 > Money())
        return QStringLiteral("Days120");
    if (b.days90 > Money())
        return QStringLiteral("Days90");
    if (b.days60 > Money())
        return QStringLiteral("Days60");
    return QStringLiteral("Days30");
}

// Unlike accepting, a repeated payment cannot be recognised, because a second identical one is
// valid as long as enough is owed. That is why the text for an unclear commit sends the person to
// the payments first.
Refusable<LayBuyPayment> TakeLayBuyPayment(const QSqlDatabase &db, qlonglong documentNr, Money amount,
                                           const QString &paymentType, const QString &user, int dateCode, int todayCode)
{
    if (amount < Money())
        throw MostrelError(QStringLiteral("An amount may not be negative (\"%1\").").arg(amount.toString()));
    return RunUnitOfWork([&] { return payOnce(db, documentNr, amount, paymentType, user, dateCode, todayCode); },
                         {QStringLiteral("The database connection was lost; the payment was not taken. Try again."),
                          QStringLiteral("The database connection was lost while the payment was being saved; it may have "
                                         "been taken. Look at the lay-buy's payments before taking it again."),
                          QStringLiteral("Another till or window is holding a record this lay-buy needs; the payment was "
                                         "not taken. Try again."),
                          {}});
}

// Only the completion date comes from the clock; the payment row keeps the dateCode given.
Refusable<LayBuyPayment> TakeLayBuyPayment(const QSqlDatabase &db, qlonglong documentNr, Money amount,
                                           const QString &paymentType, const QString &user, int dateCode)
{
    return TakeLayBuyPayment(db, documentNr, amount, paymentType, user, dateCode, TodayCode());
}
