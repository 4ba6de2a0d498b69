/*
 * Works out what the sale screen and the close need to know: the document list, totals, markup,
 * stock, supervisor rights and tenders. Functions that need stored data take the connection and
 * query it on each call; the others compute from their arguments alone. SaleTotal and
 * SaleTotalWithStockOnHand share one SQL expression and one conversion, so the total after a scan
 * and the total at closing are reached alike.
 */
#include "SaleRules.h"

#include "DocumentCodes.h"

#include "core/Dataset.h"
#include "core/DateCodes.h"
#include "core/NativeSql.h"
#include "core/Passwords.h"

#include <QLocale>

InvoiceListQuery BuildInvoiceList(int userRights, const QString &userName, bool showOnlyUser, bool showAll,
                                  const QDate &today)
{
    InvoiceListQuery q;
    q.sql = QStringLiteral("SELECT * FROM invoice_db WHERE InvClose IN ('Open', 'Close', 'LaybO', 'LaybC')");
    // Rights of 3 or less force the user filter whatever showOnlyUser says. Each value is appended
    // along with its placeholder, which keeps the two in the same order.
    if (userRights <= 3 || showOnlyUser) {
        q.sql += QStringLiteral(" AND InvBy = ?");
        q.values << userName;
    }
    if (!showAll) {
        q.sql += QStringLiteral(" AND InvDate >= ?");
        q.values << DateToCode(QDate(today.year(), today.month(), 1));
    }
    q.sql += QStringLiteral(" ORDER BY Nr");
    return q;
}

std::optional<int> FindDocumentRow(const Dataset &list, const QString &invNoText, int branchNo)
{
    bool ok = false;
    const qlonglong number = invNoText.trimmed().toLongLong(&ok);
    if (!ok || !list.isActive())
        return std::nullopt;
    const int invNo = list.fieldIndex(QStringLiteral("InvNo"));
    const int branch = list.fieldIndex(QStringLiteral("BranchNo"));
    std::optional<int> numberOnly;
    // A match on number and branch ends the search at once; a match on the number alone is only
    // remembered, as a later row may still fit the branch.
    for (int r = 0; r < list.recordCount(); ++r) {
        if (list.value(r, invNo).toLongLong() != number)
            continue;
        if (list.value(r, branch).toLongLong() == branchNo)
            return r;
        if (!numberOnly)
            numberOnly = r;
    }
    return numberOnly;
}

namespace {

// The discount is a percentage and its share is not rounded per line: 3 x 3.33 at 5 gives 9.99 -
// 0.4995 = 9.4905. Only the sum is brought to cents.
const QString kLinesTotal = QStringLiteral(
    "SELECT SUM(ROUND(Price * Qty, 2) - ROUND(Price * Qty, 2) * COALESCE(Discount, 0) / 100) FROM invoiceitem_db WHERE LinkId = ?");

Money totalOf(const QVariant &sum)
{
    // SUM over no rows is NULL, which becomes a zero total. Parsing in the C locale keeps the
    // decimal point independent of the till's language.
    return sum.isNull() ? Money() : Money::rounded(static_cast<long double>(QLocale::c().toDouble(sum.toString())));
}

} // namespace

Money SaleTotal(const QSqlDatabase &db, qlonglong documentNr)
{
    return totalOf(NativeSql::value(db, kLinesTotal, {documentNr}));
}

Money VatShare(Money total, double vatPercent)
{
    // The amount already contains the VAT, hence the divisor of rate + 100: 115.00 at 15 gives 115
    // x 15 / 115 = 15.00.
    return Money::nearest(total.toLongDouble() * static_cast<long double>(vatPercent)
                          / (static_cast<long double>(vatPercent) + 100.0L));
}

int MinimumMarkupFactorHundredths(int m)
{
    if (m >= 1 && m <= 9)
        return 100 + m;      // "1.0" and the digit
    if (m >= 10 && m <= 99)
        return 100 + m;      // "1." and the digits
    if (m >= 100 && m <= 999)
        return 200 + m % 100; // "2." and the second and third digits
    // Reached for 0, negative settings and those of 1000 or more; BelowMinimumPrice takes it as no
    // minimum.
    return 0;
}

bool BelowMinimumPrice(Money price, Money costPrice, int minimumMarkup)
{
    const int factor = MinimumMarkupFactorHundredths(minimumMarkup);
    if (factor == 0)
        return false;
    // The price is multiplied by 100 to match the factor's hundredths, so nothing is divided or
    // rounded. Cost 10.00 with setting 25 gives 1000 x 125 = 125000: 12.49 (124900) is below,
    // 12.50 is not.
    return price.cents() * 100 < costPrice.cents() * factor;
}

QHash<qlonglong, int> StockOnHandOfLines(const QSqlDatabase &db, qlonglong documentNr)
{
    NativeStatement &q = NativeSql::statement(
        db, QStringLiteral("SELECT s.Nr, ROUND(s.Qty) FROM stock_db s WHERE s.Nr IN "
                           "(SELECT StockNo FROM invoiceitem_db WHERE LinkId = ?)"));
    q.exec({documentNr});
    QHash<qlonglong, int> onHand;
    // An item without a stock_db row gets no entry, and overStock then lets its lines pass.
    while (q.next())
        onHand.insert(q.value(0).toLongLong(), q.value(1).toInt());
    return onHand;
}


SaleTotalAfterScan SaleTotalWithStockOnHand(const QSqlDatabase &db, qlonglong documentNr, qlonglong stockNr)
{
    // One round trip for both: the till does this after every scan.
    NativeStatement &q = NativeSql::statement(
        db, QStringLiteral("SELECT (%1), (SELECT ROUND(Qty) FROM stock_db WHERE Nr = ?)").arg(kLinesTotal));
    // The document comes first because the total's placeholder stands before the stock one in the
    // statement.
    q.exec({documentNr, stockNr});
    SaleTotalAfterScan r;
    if (q.next()) {
        r.total = totalOf(q.value(0));
        if (!q.value(1).isNull())
            r.stockOnHand = q.value(1).toInt();
    }
    while (q.next()) {
    }
    return r;
}

bool SupervisorAccepted(const QSqlDatabase &db, const QString &userName, const QString &password)
{
    NativeStatement &s = NativeSql::statement(db, QStringLiteral("SELECT UserName, Password, Rights FROM user_db WHERE UserName = ?"));
    s.exec({userName});
    bool accepted = false;
    while (s.next()) {
        // the server compares without regard to case; the supervisor's name must match exactly
        if (!accepted && s.value(0).toString() == userName && CheckPassword(password, s.value(1).toString())
            && s.value(2).toInt() > 4)
            accepted = true;
    }
    return accepted;
}

SplitPair FindSplitPair(Money cash, Money creditCard, Money cheques, Money other)
{
    const struct {
        Money a, b;
        const QString &code;
    } pairs[] = {{cash, creditCard, PayCode::DoubleCR}, {cash, cheques, PayCode::DoubleCH}, {cash, other, PayCode::DoubleCO},
                 {creditCard, cheques, PayCode::DoubleRH}, {creditCard, other, PayCode::DoubleRO},
                 {cheques, other, PayCode::DoubleHO}};
    // With 10.00 cash, 20.00 card and 5.00 cheques the cash and card pair is returned, as it comes
    // first.
    for (const auto &p : pairs)
        if (p.a > Money() && p.b > Money())
            return {true, p.code, p.a, p.b};
    return {};
}

QString SinglePayCode(Tender tender, const QString &otherDescr)
{
    switch (tender) {
    case Tender::Cash: return PayCode::Cash;
    case Tender::CreditCard: return PayCode::CreditCard;
    case Tender::Cheques: return PayCode::Cheques;
    case Tender::Other: break;
    }
    return otherDescr;
}

bool MoneyNotEnough(Money saleTotal, Money firstTender, Money secondTender)
{
    // For a total of 100.00, tenders of 99.00 are short (99.00 >= 99.00) and 99.01 are enough.
    return saleTotal - Money::units(1) >= firstTender + secondTender;
}
