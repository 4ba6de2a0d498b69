#pragma once
// Purchase lines read from a supplier's spreadsheet or CSV file: the rows are
// checked first (a needed column missing, a number column holding text, a value
// too long or too large for its line field), and only when every row is good are
// the lines appended to the document, all in one unit of work. The rows whose
// item is not yet in the stock file are marked for the grid (green).

#include "core/SheetTable.h"

#include "core/Money.h"
#include "core/Refusal.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

namespace ImportColumn {
inline const QString Description = QStringLiteral("Description");
inline const QString Price1 = QStringLiteral("Price 1 Incl");
inline const QString Price2 = QStringLiteral("Price 2 Incl");
inline const QString CostExcl = QStringLiteral("Cost Excl");
inline const QString ModelNo = QStringLiteral("Model No");
inline const QString Qty = QStringLiteral("Qty");
inline const QString ExtraDescr = QStringLiteral("ExtraDescr");
inline const QString LmStockNo = QStringLiteral("Lm Stock No");
inline const QString Barcode = QStringLiteral("Barcode");
inline const QString StockNo = QStringLiteral("Stock No");
} // namespace ImportColumn

// Which key finds a row's stock item: its "Lm Stock No" when the ledger's folder
// exists and the code is not empty (codeKey), otherwise its "Stock No".
struct ImportedLine {
    int sheetRow = 0; // as the spreadsheet numbers it
    QString description;
    QString modelNo;
    QString extraDescr;
    QString lmStockNo;
    QString barcode;
    Money price;
    Money price2;
    Money costPrice;
    Money qty;
    bool byCode = false;            // found by its code, else by its stock number
    std::optional<qlonglong> stockNr; // "Stock No" when that key is used and given
};

// Reads every row with a description (others are skipped) and checks it: the
// rows with a description in file order, or the refusal naming the row and the
// column (nothing is appended then).
Refusable<QList<ImportedLine>> CheckPurchaseImport(const SheetTable &table, bool codeKey);

// The stock items the rows point at, looked up in batches (each row once):
// head-office items and branch copies alike, a head-office item first where both
// have the code. Codes match as the server compares them.
class StockKeys {
public:
    StockKeys(const QSqlDatabase &db, const QStringList &codes, const QList<qlonglong> &numbers);
    std::optional<qlonglong> byCode(const QString &code) const;
    bool hasNumber(qlonglong nr) const { return m_numbers.contains(nr); }

private:
    static QString key(const QString &code);
    QHash<QString, qlonglong> m_codes;
    QSet<qlonglong> m_numbers;
};

// For the grid: true where the row's item is not in the stock file (green).
std::vector<bool> MarkNewStockRows(const QSqlDatabase &db, const SheetTable &table, bool codeKey);

// Appends the checked lines to the document with their stock numbers (0 where no
// item is found), as one unit; returns how many. progress(done, total) runs
// between batches. Refused, with nothing appended, when the document as stored
// takes no lines (closed, or gone, since the window read it).
Refusable<int> AppendImportedLines(const QSqlDatabase &db, qlonglong documentNr, const QList<ImportedLine> &lines,
                                   const ReadProgress &progress = {});
