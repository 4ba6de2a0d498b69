/*
 * Adds up a cashier's closed sales and payments per payment kind, stores the accepted cash-up, and
 * selects the documents an end of shift posts. StartCashUp reads without locking and returns the
 * totals together with the row numbers behind them; AcceptCashUp takes that result back, reads the
 * same rows again under lock and writes only if both readings agree. Both go through TakeSales and
 * TakePayments, so the same rules produce the figures being compared. For that reason AcceptCashUp
 * needs the otherDescr that was given to StartCashUp.
 */
#include "cashup/CashUp.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/UnitOfWork.h"
#include "pos/DocumentCodes.h"

#include <QDateTime>
#include <QSqlQuery>

#include <functional>

namespace {

// Upper limit of placeholders for row numbers in one statement; 1200 ids run as groups of 500, 500
// and 200.
constexpr size_t kChunk = 500;

// Runs fn over the ids in groups, with "?,?,..." for the group and its values.
void ForChunks(const std::vector<qlonglong> &ids, const std::function<void(const QString &, const QVariantList &)> &fn)
{
    // With no ids the loop body never runs, so fn is never handed an empty list, which would make
    // "IN ()" and be invalid SQL.
    for (size_t from = 0; from < ids.size(); from += kChunk) {
        const size_t to = std::min(ids.size(), from + kChunk);
        QString marks;
        QVariantList values;
        for (size_t i = from; i < to; ++i) {
            marks += i == from ? QStringLiteral("?") : QStringLiteral(",?");
            values << ids[i];
        }
        fn(marks, values);
    }
}

// Points into t, so the caller adds straight to the chosen total. An unknown mark gives null;
// AddSale dereferences the result only after testing for marks handled here.
Money *KindOf(CashUpTotals &t, QChar mark)
{
    switch (mark.toLatin1()) {
    case TenderMark::Cash: return &t.cash;
    case TenderMark::CreditCard: return &t.creditCard;
    case TenderMark::Cheques: return &t.cheques;
    case TenderMark::Other: return &t.other;
    default: return nullptr;
    }
}

void AddSale(CashUpTotals &t, const QString &type, Money total, Money tendered, Money premium, const QString &otherDescr)
{
    // Counted before the pay code is looked at, so a sale whose code matches no kind still raises
    // the invoice count while adding to no total.
    ++t.invoices;
    if (type == PayCode::Cash)
        t.cash += total;
    if (type == PayCode::CreditCard)
        t.creditCard += total;
    if (type == PayCode::Cheques)
        t.cheques += total;
    if (type == otherDescr)
        t.other += total;
    if (!type.startsWith(PayCode::Double))
        return;
    // The first tender: cash counts what stayed in the drawer (the change went out).
    const QChar first = type.size() > 6 ? type.at(6) : QChar();
    // Tendered plus premium less total is the change. For a sale of 80 paid with 50 cash and 40 by
    // card, the change is 10, so cash gains 40 and the card 40, together the 80 sold. A card or
    // cheque as first tender counts in full.
    if (first == QLatin1Char(TenderMark::Cash))
        t.cash += tendered - (tendered + premium - total);
    else if (first == QLatin1Char(TenderMark::CreditCard) || first == QLatin1Char(TenderMark::Cheques))
        *KindOf(t, first) += tendered;
    // The size check keeps at() within the string; a shorter code yields a null character instead
    // of a tender letter.
    const QChar second = type.size() > 7 ? type.at(7) : QChar();
    if (second == QLatin1Char(TenderMark::CreditCard) || second == QLatin1Char(TenderMark::Cheques)
        || second == QLatin1Char(TenderMark::Other))
        *KindOf(t, second) += premium;
}

// Payments name the fourth kind by the fixed word "Other", where sales use otherDescr. A type
// outside these four adds nothing, yet TakePayments still records the row, so it is marked with
// the rest on acceptance.
void AddPayment(CashUpTotals &t, const QString &type, Money amount)
{
    if (type == PayCode::Cash)
        t.cash += amount;
    else if (type == PayCode::CreditCard)
        t.creditCard += amount;
    else if (type == PayCode::Cheques)
        t.cheques += amount;
    else if (type == QLatin1String("Other"))
        t.other += amount;
}

// TakeSales and TakePayments read these columns by position, so a change of order here must be
// made there too. The trailing blank separates the table name from the appended WHERE.
const QString kSaleColumns = QStringLiteral("SELECT Nr, InvoiceType, InvTotal, AmmTendered, Premium FROM invoice_db ");
const QString kPaymentColumns = QStringLiteral("SELECT Nr, PaymentType, Ammount FROM trans_db ");

// Appends to ids and adds to t without clearing either, which lets AcceptCashUp call it once per
// group and end with one list and one sum.
void TakeSales(QSqlQuery &q, CashUpTotals &t, std::vector<qlonglong> &ids, const QString &otherDescr)
{
    while (q.next()) {
        ids.push_back(q.value(0).toLongLong());
        AddSale(t, q.value(1).toString(), Money::fromVariant(q.value(2)), Money::fromVariant(q.value(3)),
                Money::fromVariant(q.value(4)), otherDescr);
    }
}

void TakePayments(QSqlQuery &q, CashUpTotals &t, std::vector<qlonglong> &ids)
{
    while (q.next()) {
        ids.push_back(q.value(0).toLongLong());
        AddPayment(t, q.value(1).toString(), Money::fromVariant(q.value(2)));
    }
}

} // namespace

CashUpStart StartCashUp(const QSqlDatabase &db, const QString &user, const QString &otherDescr, int dateCode)
{
    CashUpStart s;
    s.user = user;
    s.date = dateCode;
    // The order by Nr matters beyond display: AcceptCashUp compares its list with this one element
    // by element.
    QSqlQuery sales = RunSql(db, kSaleColumns + QStringLiteral("WHERE InvBy = ? AND InvClose = ? AND CUSet IS NULL ORDER BY Nr"),
                             {user, DocState::Close});
    TakeSales(sales, s.totals, s.sales, otherDescr);
    QSqlQuery payments = RunSql(db, kPaymentColumns + QStringLiteral("WHERE PaymentBy = ? AND CUSet IS NULL ORDER BY Nr"), {user});
    TakePayments(payments, s.totals, s.payments);
    return s;
}

Refusable<qlonglong> AcceptCashUp(const QSqlDatabase &db, const CashUpStart &start, const CountedTotals &counted,
                                  const QString &timeStamp, int markCode, const QString &otherDescr)
{
    // Leaves only by return or throw. Each attempt begins a new transaction with empty totals and
    // lists, so nothing counted in a failed attempt carries over.
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction t(db);
            // The counted rows, locked, must still be untaken and add up as shown.
            CashUpTotals now;
            std::vector<qlonglong> sales, payments;
            ForChunks(start.sales, [&](const QString &in, const QVariantList &ids) {
                // Bound values follow the placeholders: the group's row numbers first, then the
                // user and the state. FOR UPDATE holds the rows until the transaction ends, so
                // they cannot change between this check and the marking below.
                QSqlQuery q = RunSql(db, kSaleColumns + QStringLiteral("WHERE Nr IN (%1) AND CUSet IS NULL AND InvBy = ? AND InvClose = ? "
                                                                        "ORDER BY Nr FOR UPDATE").arg(in),
                                     ids + QVariantList{start.user, DocState::Close});
                TakeSales(q, now, sales, otherDescr);
            });
            ForChunks(start.payments, [&](const QString &in, const QVariantList &ids) {
                QSqlQuery q = RunSql(db, kPaymentColumns + QStringLiteral("WHERE Nr IN (%1) AND CUSet IS NULL AND PaymentBy = ? "
                                                                           "ORDER BY Nr FOR UPDATE").arg(in),
                                     ids + QVariantList{start.user});
                TakePayments(q, now, payments);
            });
            // A row taken meanwhile drops out of the query and shortens the list; a changed amount
            // shows in the totals. Groups are cut from an ascending list and each is read in
            // ascending order, so unchanged rows give an identical sequence. The return comes
            // before the first write.
            if (sales != start.sales || payments != start.payments || !(now == start.totals))
                return Refusal{kCashUpChangedMeanwhile};

            const CashUpTotals &r = start.totals;
            RunSql(db,
                   QStringLiteral("INSERT INTO cashup_db (`Date`, `User`, RealCashTotal, RealChequesTotal, RealCreditCardTotal, "
                                  "RealOtherTotal, CountCashTotal, CountChequesTotal, CountCreditCardTotal, CountOtherTotal, "
                                  "TotalInvoices, `TimeStamp`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {start.date, start.user, r.cash.toString(), r.cheques.toString(), r.creditCard.toString(), r.other.toString(),
                    counted.cash.toString(), counted.cheques.toString(), counted.creditCard.toString(), counted.other.toString(),
                    r.invoices, timeStamp});
            // LAST_INSERT_ID belongs to the connection, so it must be read on the same db before
            // another insert there replaces it.
            const qlonglong nr = SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
            ForChunks(start.sales, [&](const QString &in, const QVariantList &ids) {
                RunSql(db, QStringLiteral("UPDATE invoice_db SET CUSet = ? WHERE Nr IN (%1) AND CUSet IS NULL").arg(in),
                       QVariantList{nr} + ids);
            });
            ForChunks(start.payments, [&](const QString &in, const QVariantList &ids) {
                RunSql(db, QStringLiteral("UPDATE trans_db SET CUSet = ? WHERE Nr IN (%1) AND CUSet IS NULL").arg(in),
                       QVariantList{markCode} + ids);
            });
            t.commit();
            return nr;
        } catch (const DatabaseError &e) {
            // Attempts count from 1, so the last one allowed rethrows instead of waiting again.
            // Errors that are not retryable go to the caller at once.
            if (!e.retryable() || attempt >= kDeadlockAttempts)
                throw;
            ++g_deadlockRetries;
            DeadlockBackoff(attempt);
        }
    }
}

// Below rights 4 the name is still looked up in user_db, so a login name without a row there gives
// an empty list.
QStringList CashUpUsers(const QSqlDatabase &db, int rights, const QString &loginName)
{
    QSqlQuery q = rights < 4 ? RunSql(db, QStringLiteral("SELECT UserName FROM user_db WHERE UserName = ? ORDER BY Nr"), {loginName})
                             : RunSql(db, QStringLiteral("SELECT UserName FROM user_db ORDER BY Nr"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QString CashUpTimeStamp(const QDateTime &when)
{
    return when.toString(ShortDateFormat() + QStringLiteral(" HH:mm:ss"));
}

// Looks at sales only; a user with nothing but uncashed payments gets false.
bool HasUncashedSales(const QSqlDatabase &db, const QString &user)
{
    return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvBy = ? AND InvClose = ? AND CUSet IS NULL"),
                    {user, DocState::Close})
               .toInt()
        > 0;
}

std::vector<qlonglong> ShiftInvoices(const QSqlDatabase &db, const std::optional<QString> &user, const std::optional<DateRange> &range)
{
    // Each optional condition appends its text and its values together, which keeps the values in
    // placeholder order.
    QString sql = QStringLiteral("SELECT Nr FROM invoice_db WHERE ShiftSet = '' AND InvClose IN (?, ?)");
    QVariantList values{DocState::Close, DocState::LaybC};
    if (user) {
        sql += QStringLiteral(" AND InvBy = ?");
        values << *user;
    }
    if (range) {
        // BETWEEN includes both ends, so equal begin and end select a single day, and a begin
        // after the end selects nothing.
        sql += QStringLiteral(" AND InvDate BETWEEN ? AND ?");
        values << range->begin << range->end;
    }
    QSqlQuery q = RunSql(db, sql + QStringLiteral(" ORDER BY InvDate, Nr"), values);
    std::vector<qlonglong> nrs;
    while (q.next())
        nrs.push_back(q.value(0).toLongLong());
    return nrs;
}

// Unposted payments are recognised by a null ShiftSet, whereas ShiftInvoices looks for empty text;
// the two conditions are not interchangeable. Nr settles the order among payments of the same
// date.
std::vector<qlonglong> ShiftPayments(const QSqlDatabase &db, const std::optional<QString> &user)
{
    QString sql = QStringLiteral("SELECT Nr FROM trans_db WHERE ShiftSet IS NULL");
    QVariantList values;
    if (user) {
        sql += QStringLiteral(" AND PaymentBy = ?");
        values << *user;
    }
    QSqlQuery q = RunSql(db, sql + QStringLiteral(" ORDER BY `Date`, Nr"), values);
    std::vector<qlonglong> nrs;
    while (q.next())
        nrs.push_back(q.value(0).toLongLong());
    return nrs;
}
