#include "StockImport.h"

#include "StockCode.h"

#include "core/Database.h"
#include "core/NativeSql.h"

#include <algorithm>

namespace {

// Widths of the stock fields a row fills.
constexpr int kDescriptionWidth = 45;
constexpr int kGroupWidth = 20;
constexpr int kBarcodeWidth = 30;
// DECIMAL(10,2) cost and DECIMAL(8,2) re-order level.
constexpr qint64 kLargestCostCents = 9999999999LL;
constexpr qint64 kLargestQtyCents = 99999999LL;
constexpr int kProgressEvery = 200;

} // namespace

Refusable<QList<ImportedStockItem>> CheckStockImport(const SheetTable &table)
{
    using namespace StockImportColumn;
    if (table.columns.isEmpty())
        return Refusal{QStringLiteral("Nothing was imported: the file is empty.")};
    // A needed column missing refuses the file at once, naming the first data row.
    for (const QString &column : {SuppCode, Description, MatlCat, MatID, CostPrice1, ReorderLevel}) {
        if (table.columnIndex(column) < 0)
            return Refusal{QStringLiteral("Nothing was imported: row %1 needs the column \"%2\", which the file does not have.")
                               .arg(SheetTable::sheetRowNumber(0))
                               .arg(column)};
    }
    QList<ImportedStockItem> items;
    items.reserve(table.rows.size());
    for (int r = 0; r < table.rows.size(); ++r) {
        SheetRowReader row(table, r);
        ImportedStockItem item;
        item.sheetRow = row.sheetRow();
        item.suppCode = row.text(SuppCode);
        item.description = row.text(Description, kDescriptionWidth);
        item.group = row.text(MatlCat, kGroupWidth);
        item.barcode = row.text(MatID, kBarcodeWidth);
        item.costPrice = row.number(CostPrice1, kLargestCostCents);
        item.alertQty = row.number(ReorderLevel, kLargestQtyCents);
        if (row.refusal())
            return Refusal{*row.refusal()};
        items.append(item);
    }
    if (items.isEmpty())
        return Refusal{QStringLiteral("Nothing was imported: the file has no rows below its column names.")};
    std::stable_sort(items.begin(), items.end(), [](const ImportedStockItem &a, const ImportedStockItem &b) {
        return a.suppCode < b.suppCode;
    });
    return items;
}

QList<qlonglong> ImportStockItems(const QSqlDatabase &db, const QList<ImportedStockItem> &items, int todayCode,
                                  const ReadProgress &progress)
{
    Transaction t(db);
    NativeStatement &insert = NativeSql::statement(
        db, QStringLiteral("INSERT INTO stock_db (Description, `Group`, Barcode, CostPrice, AlertQty, DateCreated, "
                           "NonStockItem) VALUES (?, ?, ?, ?, ?, ?, 'False')"));
    NativeStatement &code = NativeSql::statement(db, QStringLiteral("UPDATE stock_db SET LMStockNo = ? WHERE Nr = ?"));

    QList<qlonglong> numbers;
    numbers.reserve(items.size());
    const qint64 total = items.size();
    for (const ImportedStockItem &item : items) {
        // Decimals go as exact text.
        insert.exec({item.description, item.group, item.barcode, item.costPrice.toString(), item.alertQty.toString(),
                     todayCode});
        const auto nr = static_cast<qlonglong>(insert.insertId());
        code.exec({StockCodeFor(item.description, nr), nr});
        numbers << nr;
        if (progress && (numbers.size() % kProgressEvery == 0 || numbers.size() == total))
            progress(numbers.size(), total);
    }
    t.commit();
    return numbers;
}
