/*
 * Turns stock items and document lines into the list of label fields a print run draws, one entry
 * per printed row. LabelRowsFor loads the entries of a source, joins lines to their stock items by
 * number and hands them to PlanLabelRows, which turns quantities into copies. SingleItemLabelRows
 * uses the same planner when one item is printed by quantity. LabelRowsFor passes the same
 * settings to the lookup and the planner, so the range tests the code that is drawn as bars.
 */
#include "BarcodeLabels.h"

#include "core/Database.h"
#include "core/IniFile.h"
#include "core/SettingsKeys.h"

#include <QSqlQuery>

namespace {

// Numbers bound in one lookup at most.
constexpr int kNumbersPerQuery = 1000;

// itemOf reads these columns by position, so the order here and the indexes there must change
// together.
const QString kItemColumns = QStringLiteral("Nr, Description, Barcode, LMStockNo, SalesPrice, Qty");

// The column the range and the bars use; a fixed name, never outside text.
QString codeColumn(bool codeIsLMStockNo)
{
    return codeIsLMStockNo ? QStringLiteral("LMStockNo") : QStringLiteral("Barcode");
}

// Adds the two bounds to values and returns the matching SQL text, so the caller must place this
// text after the placeholders whose values are already in the list. A disabled range adds neither
// text nor values.
QString rangeCondition(const LabelRange &range, bool codeIsLMStockNo, QVariantList &values)
{
    if (!range.enabled)
        return {};
    values << range.from << range.to;
    return QStringLiteral(" AND %1 BETWEEN ? AND ?").arg(codeColumn(codeIsLMStockNo));
}

LabelItem itemOf(const QSqlQuery &q)
{
    LabelItem item;
    item.nr = q.value(0).toLongLong();
    item.description = q.value(1).toString();
    item.barcode = q.value(2).toString();
    item.lmStockNo = q.value(3).toString();
    item.salesPrice = Money::fromVariant(q.value(4));
    item.qty = Money::fromVariant(q.value(5));
    return item;
}

// The statement must select the stock number first and the quantity second, and take one
// placeholder for linkNr.
QList<LabelLine> loadLines(const QSqlDatabase &db, const QString &sql, qlonglong linkNr)
{
    QList<LabelLine> lines;
    QSqlQuery q = RunSql(db, sql, {linkNr});
    while (q.next())
        lines.append({q.value(0).toLongLong(), Money::fromVariant(q.value(1))});
    return lines;
}

} // namespace

LabelSettings ReadLabelSettings(const IniFile &settings)
{
    LabelSettings s;
    // Exactly "-1": any other text, "1" and "True" included, is the single column.
    s.twoColumns = settings.readString(Keys::Barcodetype) == QLatin1String("-1");
    s.codeIsLMStockNo = settings.readBool(Keys::LMStockNoBarcode);
    s.hidePrice = settings.readBool(Keys::Barcodeprice);
    return s;
}

QString LabelProjectName(const LabelSettings &settings)
{
    return settings.twoColumns ? QStringLiteral("Barcode.rav") : QStringLiteral("BarcodeSingle.rav");
}

// Works in whole cents, so halves are exact. In one column 2.50 gives (250 + 50) / 100 = 3 rows.
// In two columns 3.00 gives (300 + 100) / 200 = 2 rows, so four labels for three pieces. A small
// quantity can round to nothing: 0.40 in one column gives 90 / 100 = 0.
int LabelCopies(Money qty, bool twoColumns)
{
    const qint64 unit = twoColumns ? 200 : 100; // cents per row of labels
    const qint64 cents = qty.cents();
    if (cents <= 0)
        return 0;
    return static_cast<int>((cents + unit / 2) / unit);
}

LabelFields LabelFieldsOf(const LabelItem &item, const LabelSettings &settings)
{
    LabelFields f;
    f.barcode1 = settings.codeIsLMStockNo ? item.lmStockNo : item.barcode;
    f.name = item.description;
    if (!settings.hidePrice)
        f.price = QStringLiteral("R ") + item.salesPrice.toString();
    return f;
}

QList<LabelItem> LoadFullBarcodeList(const QSqlDatabase &db, const LabelRange &range, bool codeIsLMStockNo)
{
    QVariantList values;
    const QString sql = QStringLiteral("SELECT ") + kItemColumns
        + QStringLiteral(" FROM stock_db WHERE NonStockItem = 'False' AND Qty > 0 AND Barcode <> ''")
        + rangeCondition(range, codeIsLMStockNo, values) + QStringLiteral(" ORDER BY Nr");
    QList<LabelItem> items;
    QSqlQuery q = RunSql(db, sql, values);
    while (q.next())
        items.append(itemOf(q));
    return items;
}

QList<LabelLine> LoadTransferLabelLines(const QSqlDatabase &db, qlonglong transferNr)
{
    return loadLines(db, QStringLiteral("SELECT StockNo, Qty FROM stocktrnsferitem_db WHERE LinkID = ? ORDER BY Nr"),
                     transferNr);
}

QList<LabelLine> LoadDocumentLabelLines(const QSqlDatabase &db, qlonglong documentNr)
{
    return loadLines(db, QStringLiteral("SELECT StockNo, Qty FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr"),
                     documentNr);
}

QHash<qlonglong, LabelItem> LoadLabelItems(const QSqlDatabase &db, const QList<qlonglong> &numbers,
                                           const LabelRange &range, bool codeIsLMStockNo)
{
    QHash<qlonglong, LabelItem> items;
    // Several lines can name the same item, and the set asks for each number once. The order it
    // gives is arbitrary, which does not matter because the result is looked up by number. An
    // empty list runs no query.
    const QList<qlonglong> distinct = QSet<qlonglong>(numbers.begin(), numbers.end()).values();
    // 2500 distinct numbers run as three queries, of 1000, 1000 and 500.
    for (qsizetype from = 0; from < distinct.size(); from += kNumbersPerQuery) {
        const QList<qlonglong> chunk = distinct.mid(from, kNumbersPerQuery);
        QVariantList values;
        QStringList marks;
        for (qlonglong n : chunk) {
            values << n;
            marks << QStringLiteral("?");
        }
        // The numbers are already in values, so the IN list has to stand before the range
        // condition, which adds its two bounds behind them.
        const QString sql = QStringLiteral("SELECT ") + kItemColumns + QStringLiteral(" FROM stock_db WHERE Nr IN (")
            + marks.join(QLatin1Char(',')) + QLatin1Char(')') + rangeCondition(range, codeIsLMStockNo, values);
        QSqlQuery q = RunSql(db, sql, values);
        while (q.next()) {
            const LabelItem item = itemOf(q);
            items.insert(item.nr, item);
        }
    }
    return items;
}

// Copies come from the entry's quantity, not from the item's stock: a transfer line of 4 gives
// labels for 4 whatever is in stock.
QList<LabelFields> PlanLabelRows(const QList<LabelEntry> &entries, const LabelSettings &settings, int limit)
{
    QList<LabelFields> rows;
    int printed = 0;
    for (const LabelEntry &e : entries) {
        const int copies = LabelCopies(e.qty, settings.twoColumns);
        if (!e.item)
            continue;
        const LabelFields fields = LabelFieldsOf(*e.item, settings);
        for (int c = 0; c < copies; ++c) {
            // The break leaves only this item's copies, but printed stays above the limit, so a
            // later item stops at its first copy. With a limit of 5 and items of 3 and 4 copies, 3
            // rows and then 2 are added.
            if (limit > 0 && ++printed > limit)
                break;
            rows.append(fields);
        }
    }
    return rows;
}

QList<LabelFields> LabelRowsFor(const QSqlDatabase &db, const QString &source, qlonglong sourceNr,
                                const LabelRange &range, const LabelSettings &settings, int limit)
{
    QList<LabelEntry> entries;
    if (source == LabelSources::StockA) {
        for (const LabelItem &item : LoadFullBarcodeList(db, range, settings.codeIsLMStockNo))
            entries.append({item.qty, item});
    } else {
        const QList<LabelLine> lines = source == LabelSources::StockT ? LoadTransferLabelLines(db, sourceNr)
                                                                      : LoadDocumentLabelLines(db, sourceNr);
        QList<qlonglong> numbers;
        for (const LabelLine &l : lines)
            numbers << l.stockNo;
        const QHash<qlonglong, LabelItem> items = LoadLabelItems(db, numbers, range, settings.codeIsLMStockNo);
        // Going through the lines instead of the hash keeps their order and gives an item named on
        // two lines its labels twice. A line whose item was not loaded becomes an entry without an
        // item.
        for (const LabelLine &l : lines) {
            const auto it = items.constFind(l.stockNo);
            entries.append({l.qty, it == items.constEnd() ? std::nullopt : std::optional<LabelItem>(*it)});
        }
    }
    return PlanLabelRows(entries, settings, limit);
}

QList<LabelFields> SingleItemLabelRows(const LabelItem &item, bool byItemQty, const LabelSettings &settings)
{
    // One row whatever the quantity, even 0 or less; by quantity such an item gives no rows.
    if (!byItemQty)
        return {LabelFieldsOf(item, settings)};
    return PlanLabelRows({{item.qty, item}}, settings, 0);
}
