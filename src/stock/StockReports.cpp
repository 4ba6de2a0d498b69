/*
 * Reads the figures for the stock reports, one query per list, and turns amounts into the text
 * that is printed. Both item lists go through loadRows, which joins a filter condition, an extra
 * condition and a sort order into one statement; the last two are fixed texts from this file, and
 * the branch number is bound as a value. For the averages, LoadAverageSales gives the quantity
 * sold in a period, and AverageSalesText divides such a quantity by a number of months as
 * MonthsInPeriod counts them.
 */
#include "StockReports.h"

#include "StockFile.h"

#include "core/Database.h"

#include <QSqlQuery>

namespace {

// An empty quantity is no stock: it counts as 0 for both lists.
const QString kQty = QStringLiteral("COALESCE(s.Qty, 0)");

// The result is never empty, so further conditions can follow it with " AND ". The branch number
// is added to values in step with the "?" in the text.
QString branchCondition(const StockListFilter &filter, QVariantList &values)
{
    QString where = filter.local ? QStringLiteral("s.BranchNo IS NULL") : QStringLiteral("s.BranchNo = ?");
    if (!filter.local)
        values << filter.branchNr;
    // Only a quantity of exactly 0, or none, is left out; a negative one such as -3 stays on the
    // list.
    if (filter.excludeZero)
        where += QStringLiteral(" AND ") + kQty + QStringLiteral(" <> 0");
    return where;
}

QList<StockListRow> loadRows(const QSqlDatabase &db, const QString &extraCondition, const QString &orderBy,
                             const StockListFilter &filter, bool withHQQtyLeft)
{
    // branchCondition fills this while the statement is put together, so it is complete only after
    // sql is built.
    QVariantList values;
    // The head office's quantity left: one grouped total of closed transfers per item.
    const QString sql = QStringLiteral(
        "SELECT s.Nr, s.LMStockNo, s.Description, s.Barcode, s.Qty, s.BranchNo IS NULL, moved.Qty "
        "FROM stock_db s LEFT JOIN (SELECT i.StockNo, SUM(i.Qty) AS Qty FROM stocktrnsferitem_db i "
        "INNER JOIN stocktrnsfer_db t ON i.LinkID = t.Nr WHERE t.Closed = 'True' GROUP BY i.StockNo) moved "
        "ON moved.StockNo = s.Nr WHERE ") + branchCondition(filter, values) + extraCondition
        + QStringLiteral(" ORDER BY ") + orderBy;
    QList<StockListRow> rows;
    QSqlQuery q = RunSql(db, sql, values);
    while (q.next()) {
        StockListRow r;
        r.nr = q.value(0).toLongLong();
        r.lmStockNo = q.value(1).toString();
        r.description = q.value(2).toString();
        r.barcode = q.value(3).toString();
        r.qty = Money::fromVariant(q.value(4));
        // Column 5 is the test "BranchNo IS NULL", so a branch copy keeps an empty text. The left
        // join leaves column 6 null for an item without closed transfers.
        if (withHQQtyLeft && q.value(5).toBool())
            r.hqQtyLeft = HQQtyLeftText(r.qty, Money::fromVariant(q.value(6)));
        rows.append(r);
    }
    return rows;
}

} // namespace

QList<StockListRow> LoadStockList(const QSqlDatabase &db, const StockListFilter &filter)
{
    return loadRows(db, QString(), QStringLiteral("s.LMStockNo, s.Nr"), filter, true);
}

QList<StockListRow> LoadOutOfStockList(const QSqlDatabase &db, const StockListFilter &filter)
{
    // Strictly below: Qty 1 with AlertQty 1 is not listed. A null AlertQty or NonStockItem makes
    // the condition null, which drops the item too. filter.excludeZero applies here as well, so
    // items at 0 appear only when it is off.
    return loadRows(db, QStringLiteral(" AND ") + kQty + QStringLiteral(" < s.AlertQty AND s.NonStockItem = 'False'"),
                    QStringLiteral("s.Nr"), filter, false);
}

QList<BranchChoice> LoadBranchChoices(const QSqlDatabase &db)
{
    QList<BranchChoice> branches;
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT Nr, Name FROM branch_db ORDER BY Name, Nr"));
    while (q.next())
        branches.append({q.value(0).toLongLong(), q.value(1).toString()});
    return branches;
}

int MonthsInPeriod(const QDate &from, const QDate &to)
{
    if (!from.isValid() || !to.isValid() || to < from)
        return 0;
    // To the last second of the last day, in seconds; a month is 30.4375 days.
    constexpr qint64 kSecondsPerDay = 86400;
    constexpr qint64 kSecondsPerMonth = 2629800;
    // 1 to 31 January is 31 days or 2,678,399 seconds, which gives 1. A year of 365 days is
    // 31,535,999 seconds, just short of twelve such months, and gives 11.
    const qint64 seconds = (from.daysTo(to) + 1) * kSecondsPerDay - 1;
    return static_cast<int>(seconds / kSecondsPerMonth);
}

// The sum is made per code and not per item, so two head-office items with the same code both show
// the full quantity. The left join keeps items that sold nothing, with a null sum.
QList<AverageSalesRow> LoadAverageSales(const QSqlDatabase &db, int fromCode, int toCode)
{
    // One grouped sum for all codes, joined to the items as the server compares
    // codes: the same figures as a sum per item, in one pass over the lines.
    QSqlQuery q = RunSql(db,
                         QStringLiteral(
                             "SELECT s.Nr, s.LMStockNo, s.Description, sold.Qty, s.Qty, s.CostPrice FROM stock_db s "
                             "LEFT JOIN (SELECT i.LMStockNo, SUM(i.Qty) AS Qty FROM invoiceitem_db i "
                             "INNER JOIN invoice_db d ON d.Nr = i.LinkId "
                             "WHERE d.InvClose IN ('Close', 'LaybC') AND d.InvDate BETWEEN ? AND ? "
                             "GROUP BY i.LMStockNo) sold ON sold.LMStockNo = s.LMStockNo "
                             "WHERE s.BranchNo IS NULL ORDER BY s.LMStockNo, s.Nr"),
                         {fromCode, toCode});
    QList<AverageSalesRow> rows;
    while (q.next()) {
        AverageSalesRow r;
        r.nr = q.value(0).toLongLong();
        r.lmStockNo = q.value(1).toString();
        r.description = q.value(2).toString();
        r.sold = Money::fromVariant(q.value(3));
        r.qty = Money::fromVariant(q.value(4));
        r.costPrice = Money::fromVariant(q.value(5));
        rows.append(r);
    }
    return rows;
}

QString GeneralNumberText(double value)
{
    if (value == 0)
        return QStringLiteral("0"); // never "-0"
    // Very large or very small values come out with an exponent: 0.00001 is "1e-05".
    return QString::number(value, 'g', 15);
}

QString AverageSalesText(Money sold, int months)
{
    // MonthsInPeriod gives 0 for a short or reversed period, which must not become a divisor.
    if (months < 1)
        return GeneralNumberText(sold.toDouble());
    return GeneralNumberText(sold.toDouble() / months);
}

QString LatestCostText(Money costPrice)
{
    // Cents times 1.14 is exact in hundredths of a cent.
    const qint64 hundredths = costPrice.cents() * 114;
    // Integer division drops the fraction, so half a unit is added to the magnitude and the sign
    // is put back afterwards. A cost of 0.25 is 25 * 114 = 2850, plus 50 is 2900, so 29 cents;
    // -0.25 gives -0.29.
    const qint64 magnitude = ((hundredths < 0 ? -hundredths : hundredths) + 50) / 100;
    return Money::fromCents(hundredths < 0 ? -magnitude : magnitude).toString();
}
