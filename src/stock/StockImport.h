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
#include <vector>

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

// The checked rows of a stock file in the order they go in: by supplier code,
// rows of one code in file order. It shares the file's table and reads a row's
// texts only when its item is added, so a big file is not held twice.
class StockImportRows {
public:
    qsizetype size() const { return static_cast<qsizetype>(m_rows.size()); }
    ImportedStockItem at(qsizetype i) const;
    // The barcodes (MatID) the rows give, each once, and how many rows give one.
    QStringList barcodes() const;
    qsizetype rowsWithBarcode() const;

private:
    friend Refusable<StockImportRows> CheckStockImport(const SheetTable &table, const ReadProgress &progress);
    struct Row {
        qsizetype dataRow;
        Money costPrice;
        Money alertQty;
    };
    QString cell(const Row &row, const QString &column) const;

    SheetTable m_table;
    std::vector<Row> m_rows;
};

// Checks every row of the table: the rows in the order they go in, or the
// refusal naming the row and the column (nothing is added then). A row is
// refused for cells more or fewer than the column names, an empty or wrong
// number in CostPrice1 or ReorderLevel, a control character in a text, or a text
// too long for its field. progress(done, total) runs in hundredths of the rows.
Refusable<StockImportRows> CheckStockImport(const SheetTable &table, const ReadProgress &progress = {});

// Adds the checked items as one unit: each with Description, Group, Barcode,
// CostPrice, AlertQty, DateCreated today, NonStockItem "False", then its stock
// code from its description and new number. Returns the new numbers in order.
// progress(done, total) runs between rows; a failure adds nothing. A connection
// lost while the unit is committed raises DatabaseError with duringCommit(): the
// items may or may not be there then (LostImportCheck tells how to find out).
QList<qlonglong> ImportStockItems(const QSqlDatabase &db, const StockImportRows &items, int todayCode,
                                  const ReadProgress &progress = {});

// How many stock items have one of the barcodes (all items, branch copies too).
// progress(done, total) runs between batches of barcodes.
qlonglong CountItemsWithBarcodes(const QSqlDatabase &db, const QStringList &barcodes, const ReadProgress &progress = {});

// What the window keeps of an import whose commit lost the connection: the
// number of items with the file's barcodes before it, and how many it adds.
struct LostImportCheck {
    QStringList barcodes;
    qlonglong before = 0;
    qsizetype adds = 0; // rows with a barcode
    // The message right after the loss: it may or may not have been saved, and
    // how to find out.
    QString lostMessage() const;
    // What the count now says ("It was saved: ...", "It was not saved: ...").
    QString countMessage(qlonglong now) const;
};
