/*
 * Adds a supplier's sheet to stock_db in two phases: CheckStockImport reads and checks the table
 * without touching the database, then ImportStockItems writes the accepted rows in one
 * transaction. Between the two, StockImportRows holds the table plus a small record per row (table
 * index and the two parsed amounts), sorted by supplier code; at() fetches the texts from the
 * table when an item is built. The barcode methods serve the case of a connection lost during the
 * commit: a count taken before the import is compared with a later one to tell whether the items
 * arrived.
 */
#include "StockImport.h"

#include "StockCode.h"

#include "core/Database.h"
#include "core/UnitOfWork.h"
#include "core/NativeSql.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace {

// Widths of the stock fields a row fills.
constexpr int kDescriptionWidth = 45;
constexpr int kGroupWidth = 20;
constexpr int kBarcodeWidth = 30;
// DECIMAL(10,2) cost and DECIMAL(8,2) re-order level.
constexpr qint64 kLargestCostCents = 9999999999LL;
// Both limits are in cents: the cost goes up to 99,999,999.99 and the level up to 999,999.99.
constexpr qint64 kLargestQtyCents = 99999999LL;
// Values bound in one statement at most (the server's limit is 65,535).
constexpr int kKeysPerQuery = 1000;

} // namespace

Refusable<StockImportRows> CheckStockImport(const SheetTable &table, const ReadProgress &progress)
{
    using namespace StockImportColumn;
    if (table.columns.isEmpty())
        return Refusal{QStringLiteral("Nothing was imported: the file is empty.")};
    // A needed column missing refuses the file at once, naming the first data row.
    for (const QString &column : {SuppCode, Description, MatlCat, MatID, CostPrice1, ReorderLevel}) {
        // Without data rows the message names row 2, the line right below the column names.
        if (table.columnIndex(column) < 0)
            return Refusal{QStringLiteral("Nothing was imported: row %1 needs the column \"%2\", which the file does not have.")
                               .arg(table.rowCount() > 0 ? table.rowNumber(0) : 2)
                               .arg(column)};
    }
    StockImportRows checked;
    checked.m_table = table;
    checked.m_rows.reserve(static_cast<size_t>(table.rowCount()));
    // The supplier codes, one after another in one text (a string each would take
    // more than the file's cells themselves), to sort the rows by.
    QString codes;
    // codeEnds[i] is where the code of row i ends in codes. The codes "AB", "" and "C" give the
    // text "ABC" and the ends 2, 2, 3, so an empty code is an empty slice.
    std::vector<qsizetype> codeEnds;
    codeEnds.reserve(static_cast<size_t>(table.rowCount()));
    Hundredths report(progress, table.rowCount());
    for (qsizetype r = 0; r < table.rowCount(); ++r) {
        SheetRowReader row(table, r);
        codes += row.text(SuppCode);
        codeEnds.push_back(codes.size());
        // The texts returned here are dropped: these reads are made for their checks alone.
        row.text(Description, kDescriptionWidth);
        row.text(MatlCat, kGroupWidth);
        row.text(MatID, kBarcodeWidth);
        const Money cost = row.number(CostPrice1, kLargestCostCents, EmptyNumber::Refused);
        const Money alert = row.number(ReorderLevel, kLargestQtyCents, EmptyNumber::Refused);
        // The reader keeps a refusal, so one test after the last read covers the whole row.
        if (row.refusal())
            return Refusal{*row.refusal()};
        checked.m_rows.push_back({r, cost, alert});
        report.at(r + 1);
    }
    if (checked.m_rows.empty())
        return Refusal{QStringLiteral("Nothing was imported: the file has no rows below its column names.")};
    // Takes a position in file order. The view points into codes, which must not change while it
    // is used.
    const auto code = [&codes, &codeEnds](size_t i) {
        const qsizetype from = i == 0 ? 0 : codeEnds[i - 1];
        return QStringView(codes).sliced(from, codeEnds[i] - from);
    };
    // Positions are sorted, not the rows, because code() looks up by the original position.
    // Supplier codes B, A, B give the order 1, 0, 2: the stable sort keeps the two B rows in file
    // order. The comparison is case-sensitive, so "Z" comes before "a".
    std::vector<size_t> order(checked.m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&code](size_t a, size_t b) { return code(a) < code(b); });
    std::vector<StockImportRows::Row> sorted;
    sorted.reserve(order.size());
    for (const size_t i : order)
        sorted.push_back(checked.m_rows[i]);
    checked.m_rows = std::move(sorted);
    return checked;
}

// dataRow is an index into the table, not a position in the sorted rows. CheckStockImport has made
// sure that the needed columns exist.
QString StockImportRows::cell(const Row &row, const QString &column) const
{
    return m_table.cell(row.dataRow, m_table.columnIndex(column));
}

// i counts in supplier code order, and sheetRow leads back to the row in the file. An i outside
// the rows throws std::out_of_range.
ImportedStockItem StockImportRows::at(qsizetype i) const
{
    using namespace StockImportColumn;
    const Row &row = m_rows.at(static_cast<size_t>(i));
    ImportedStockItem item;
    item.sheetRow = m_table.rowNumber(row.dataRow);
    item.suppCode = cell(row, SuppCode);
    item.description = cell(row, Description);
    item.group = cell(row, MatlCat);
    item.barcode = cell(row, MatID);
    item.costPrice = row.costPrice;
    item.alertQty = row.alertQty;
    return item;
}

QStringList StockImportRows::barcodes() const
{
    // Each once as the server compares them (any case, trailing blanks ignored),
    // so that no item is counted twice.
    QHash<QString, QString> codes;
    for (const Row &row : m_rows) {
        const QString code = cell(row, StockImportColumn::MatID);
        // "AB1 " and "ab1" share the key "ab1". insert replaces an earlier entry, so the spelling
        // of the last such row stays.
        QString key = code.toCaseFolded();
        while (key.endsWith(QLatin1Char(' ')))
            key.chop(1);
        if (!code.isEmpty())
            codes.insert(key, code);
    }
    return codes.values();
}

// Counts rows, not distinct codes: two rows with one barcode become two items, and the count in
// the database rises by two.
qsizetype StockImportRows::rowsWithBarcode() const
{
    return std::count_if(m_rows.cbegin(), m_rows.cend(),
                         [this](const Row &row) { return !cell(row, StockImportColumn::MatID).isEmpty(); });
}

static QList<qlonglong> ImportStockItemsOnce(const QSqlDatabase &db, const StockImportRows &items, int todayCode,
                                  const ReadProgress &progress)
{
    Transaction t(db);
    NativeStatement &insert = NativeSql::statement(
        db, QStringLiteral("INSERT INTO stock_db (Description, `Group`, Barcode, CostPrice, AlertQty, DateCreated, "
                           "NonStockItem) VALUES (?, ?, ?, ?, ?, ?, 'False')"));
    // The stock code is built from the number the server gives the new row, so it can only be set
    // by a second statement after the insert.
    NativeStatement &code = NativeSql::statement(db, QStringLiteral("UPDATE stock_db SET LMStockNo = ? WHERE Nr = ?"));

    QList<qlonglong> numbers;
    numbers.reserve(items.size());
    const qint64 total = items.size();
    Hundredths report(progress, total);
    for (qsizetype i = 0; i < total; ++i) {
        const ImportedStockItem item = items.at(i);
        // Decimals go as exact text.
        insert.exec({item.description, item.group, item.barcode, item.costPrice.toString(), item.alertQty.toString(),
                     todayCode});
        const auto nr = static_cast<qlonglong>(insert.insertId());
        code.exec({StockCodeFor(item.description, nr), nr});
        numbers << nr;
        report.at(numbers.size());
    }
    t.commit();
    return numbers;
}

// The counts of the chunks are added up, so a barcode must not come twice in the list: in two
// chunks its items would count double. An empty list runs no query and gives 0; 2,500 codes take
// three queries.
qlonglong CountItemsWithBarcodes(const QSqlDatabase &db, const QStringList &barcodes, const ReadProgress &progress)
{
    qlonglong count = 0;
    Hundredths report(progress, barcodes.size());
    for (qsizetype from = 0; from < barcodes.size(); from += kKeysPerQuery) {
        const QStringList chunk = barcodes.mid(from, kKeysPerQuery);
        QVariantList values;
        for (const QString &code : chunk)
            values << code;
        const QString marks = QStringList(chunk.size(), QStringLiteral("?")).join(QLatin1Char(','));
        count += SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE Barcode IN (%1)").arg(marks), values)
                     .toLongLong();
        report.at(from + chunk.size());
    }
    return count;
}

QString LostImportCheck::lostMessage() const
{
    const QString lost = QStringLiteral("The connection to the database was lost while the import was being saved: "
                                        "it may or may not have been saved.\n");
    // Without barcodes in the file the count is the same whether the import was saved or not, so
    // the user is sent to the stock screen instead.
    if (adds == 0)
        return lost + QStringLiteral("To check, look for the file's items in the stock screen before importing it again.");
    return lost + QStringLiteral("To check, count the stock items with the file's barcodes (MatID): the count was %1 "
                                 "before the import, so %2 means it was saved and %1 that it was not. Press \"Import "
                                 "Stock QMV\" again to have them counted.")
                      .arg(before)
                      .arg(before + adds);
}

QString LostImportCheck::countMessage(qlonglong now) const
{
    const QString counted = QStringLiteral("The stock items with the file's barcodes count %1 now and counted %2 before "
                                           "the import whose saving was lost")
                                .arg(now)
                                .arg(before);
    // With 12 before and 30 added, 42 now means saved and 12 not saved; 41 fits neither, so other
    // changes must have come in between.
    if (now == before + adds)
        return counted + QStringLiteral(": it was saved. Importing it again adds every item a second time.");
    if (now == before)
        return counted + QStringLiteral(": it was not saved.");
    return counted + QStringLiteral(", where it adds %1: items with these barcodes were added or removed meanwhile, "
                                    "so look for the file's items in the stock screen.")
                         .arg(adds);
}

// Run again when the server rolled it back as a deadlock's victim (on a cluster:
// when it lost to another node's write).
QList<qlonglong> ImportStockItems(const QSqlDatabase &db, const StockImportRows &items, int todayCode,
                                  const ReadProgress &progress)
{
    // Each attempt opens its own transaction and builds its own list, so the numbers of a
    // rolled-back attempt are dropped and the progress starts over.
    return RetryAfterDeadlock([&] { return ImportStockItemsOnce(db, items, todayCode, progress); });
}
