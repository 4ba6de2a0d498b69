#pragma once
// A supplier's stock file (CSV, first row naming the columns) added to the stock
// file as new head-office items. Every row is checked first (a needed column
// missing, a value too long for its field, a cost or re-order level that is no
// number); only when all are good are the items added, in the order of their
// supplier codes, all in one unit of work, each with its stock code. Items are
// never looked up: a file imported twice makes every item twice.

#include "core/Money.h"
#include "core/Refusal.h"
#include "core/SheetTable.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace StockImportColumn {
inline const QString SuppCode = QStringLiteral("SuppCode");
inline const QString Description = QStringLiteral("Description");
inline const QString MatlCat = QStringLiteral("MatlCat");
inline const QString MatID = QStringLiteral("MatID");
inline const QString CostPrice1 = QStringLiteral("CostPrice1");
inline const QString ReorderLevel = QStringLiteral("ReorderLevel");
} // namespace StockImportColumn

// One row as it becomes an item.
struct ImportedStockItem {
    int sheetRow = 0;
    QString suppCode;
    QString description;
    QString group;   // MatlCat
    QString barcode; // MatID
    Money costPrice;
    Money alertQty;  // ReorderLevel
};

// Checks every row of the table: the items ordered by supplier code (rows of one
// code in file order), or the refusal naming the row and the column (nothing is
// added then).
Refusable<QList<ImportedStockItem>> CheckStockImport(const SheetTable &table);

// Adds the checked items as one unit: each with Description, Group, Barcode,
// CostPrice, AlertQty, DateCreated today, NonStockItem "False", then its stock
// code from its description and new number. Returns the new numbers in order.
// progress(done, total) runs between rows; a failure adds nothing.
QList<qlonglong> ImportStockItems(const QSqlDatabase &db, const QList<ImportedStockItem> &items, int todayCode,
                                  const ReadProgress &progress = {});
