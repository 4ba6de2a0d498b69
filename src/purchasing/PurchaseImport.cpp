/*
 * Turns a sheet of purchase rows into checked lines and appends them to a stored document.
 * CheckPurchaseImport works on the table alone and yields either the full list of lines or one
 * refusal, so AppendImportedLines gets lines already tested for width and range. The append and
 * MarkNewStockRows both collect their codes and numbers first and hand them to StockKeys, which
 * then answers from memory instead of querying per row. Check and mark with the same codeKey, or
 * the green rows will not agree with the stock numbers that are written.
 */
#include "PurchaseImport.h"

#include "core/Database.h"
#include "core/DocumentWrites.h"
#include "core/UnitOfWork.h"
#include "core/Errors.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// Widths of the line fields (invoiceitem_db) a row fills.
constexpr int kDescriptionWidth = 45;
constexpr int kModelNoWidth = 20;
constexpr int kExtraDescrWidth = 255;
constexpr int kLmStockNoWidth = 20;
constexpr int kBarcodeWidth = 30;
// DECIMAL(10,2) prices and DECIMAL(8,2) quantities.
constexpr qint64 kLargestPriceCents = 9999999999LL;
// Both limits count hundredths: 99999999 stands for 999,999.99, the largest value a DECIMAL(8,2)
// column holds.
constexpr qint64 kLargestQtyCents = 99999999LL;
// Values bound in one statement at most (the server's limit is 65,535).
constexpr int kRowsPerInsert = 500;
// A key query binds one value per key, so 1000 at most. An insert binds 11 per row, so 500 rows
// make 5,500; adding a column raises that figure.
constexpr int kKeysPerQuery = 1000;

// The "Stock No" a row gives: none when empty, refused when not a whole number.
std::optional<qlonglong> stockNumber(const QString &text, bool *bad)
{
    // At most ten digits, so toLongLong below cannot overflow. A sign or decimal point fails the
    // match: "-5" and "12.0" are refused, while " 0012 " is trimmed and gives 12.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,10}$"));
    const QString t = text.trimmed();
    *bad = false;
    if (t.isEmpty())
        return std::nullopt;
    if (!digits.match(t).hasMatch()) {
        *bad = true;
        return std::nullopt;
    }
    return t.toLongLong();
}

// An empty code falls back to the stock number even when codeKey is set, so one sheet can mix both
// kinds of row.
bool usesCode(bool codeKey, const QString &code)
{
    return codeKey && !code.isEmpty();
}

} // namespace

Refusable<QList<ImportedLine>> CheckPurchaseImport(const SheetTable &table, bool codeKey)
{
    QList<ImportedLine> lines;
    if (table.columns.isEmpty())
        return Refusal{QStringLiteral("Nothing was imported: the file or sheet is empty.")};
    const int descriptionColumn = table.columnIndex(ImportColumn::Description);
    if (descriptionColumn < 0)
        return Refusal{QStringLiteral("Nothing was imported: the file has no column \"%1\".").arg(ImportColumn::Description)};
    for (qsizetype r = 0; r < table.rowCount(); ++r) {
        SheetRowReader row(table, r);
        // A row without a description is skipped before its other cells are read, so a totals row
        // with text in a number column does not refuse the import. If the reader already holds a
        // refusal, the row is not skipped and the refusal is returned further down.
        if (!row.refusal() && table.cell(r, descriptionColumn).isEmpty())
            continue;
        ImportedLine l;
        l.sheetRow = row.sheetRow();
        l.description = row.text(ImportColumn::Description, kDescriptionWidth);
        l.price = row.number(ImportColumn::Price1, kLargestPriceCents);
        l.price2 = row.number(ImportColumn::Price2, kLargestPriceCents);
        l.costPrice = row.number(ImportColumn::CostExcl, kLargestPriceCents);
        l.modelNo = row.text(ImportColumn::ModelNo, kModelNoWidth);
        l.qty = row.number(ImportColumn::Qty, kLargestQtyCents);
        l.extraDescr = row.text(ImportColumn::ExtraDescr, kExtraDescrWidth);
        l.lmStockNo = row.text(ImportColumn::LmStockNo, kLmStockNoWidth);
        l.barcode = row.text(ImportColumn::Barcode, kBarcodeWidth);
        l.byCode = usesCode(codeKey, l.lmStockNo);
        // Read only when the code is not the key, so odd text under "Stock No" does not matter on
        // a row found by its code.
        if (!l.byCode && !row.refusal()) {
            const QString given = row.text(ImportColumn::StockNo);
            bool bad = false;
            l.stockNr = stockNumber(given, &bad);
            // A refusal the reader already holds goes first and is returned just below.
            if (bad && !row.refusal())
                return Refusal{NothingImported(l.sheetRow, ImportColumn::StockNo,
                                               QStringLiteral("holds \"%1\", which is not a stock number.").arg(given))};
        }
        // The reads above run on after a refusal, so one test per row is enough. Returning here
        // drops the lines gathered so far: a bad last row means that nothing is imported.
        if (row.refusal())
            return Refusal{*row.refusal()};
        lines.append(l);
    }
    if (lines.isEmpty())
        return Refusal{QStringLiteral("Nothing was imported: the file has no rows with a description.")};
    return lines;
}

// Both lookups are completed here, so byCode and hasNumber never touch the database. An empty list
// starts no loop, which also avoids sending an empty IN (), a syntax error on the server.
StockKeys::StockKeys(const QSqlDatabase &db, const QStringList &codes, const QList<qlonglong> &numbers)
{
    const auto placeholders = [](qsizetype n) {
        QStringList marks;
        for (qsizetype i = 0; i < n; ++i)
            marks << QStringLiteral("?");
        return marks.join(QLatin1Char(','));
    };
    const QStringList distinctCodes = QSet<QString>(codes.begin(), codes.end()).values();
    for (qsizetype from = 0; from < distinctCodes.size(); from += kKeysPerQuery) {
        const QStringList chunk = distinctCodes.mid(from, kKeysPerQuery);
        QVariantList values;
        for (const QString &c : chunk)
            values << c;
        // A head-office item wins over a branch's copy with the same code.
        QSqlQuery q = RunSql(db, QStringLiteral("SELECT LMStockNo, Nr FROM stock_db WHERE LMStockNo IN (%1) "
                                                "ORDER BY BranchNo IS NOT NULL, Nr")
                                     .arg(placeholders(chunk.size())),
                             values);
        while (q.next()) {
            const QString k = key(q.value(0).toString());
            // Keeping the first row per key is what makes the ORDER BY count. BranchNo IS NOT NULL
            // gives 0 for a head-office item and 1 for a branch's, so Nr 9 without a branch
            // arrives before Nr 5 of branch 3, and 9 is kept.
            if (!m_codes.contains(k))
                m_codes.insert(k, q.value(1).toLongLong());
        }
    }
    const QList<qlonglong> distinctNumbers = QSet<qlonglong>(numbers.begin(), numbers.end()).values();
    for (qsizetype from = 0; from < distinctNumbers.size(); from += kKeysPerQuery) {
        const QList<qlonglong> chunk = distinctNumbers.mid(from, kKeysPerQuery);
        QVariantList values;
        for (qlonglong n : chunk)
            values << n;
        QSqlQuery q = RunSql(db, QStringLiteral("SELECT Nr FROM stock_db WHERE Nr IN (%1)").arg(placeholders(chunk.size())),
                             values);
        while (q.next())
            m_numbers.insert(q.value(0).toLongLong());
    }
}

// The constructor and byCode must both go through here, or a code stored as "ab1" would not be
// found as "AB1". Leading blanks still count: "Ab1  " becomes "ab1", but " ab1" stays different.
QString StockKeys::key(const QString &code)
{
    // As the server's collation compares: any case, trailing blanks ignored.
    QString k = code.toCaseFolded();
    while (k.endsWith(QLatin1Char(' ')))
        k.chop(1);
    return k;
}

std::optional<qlonglong> StockKeys::byCode(const QString &code) const
{
    const auto it = m_codes.constFind(key(code));
    if (it == m_codes.constEnd())
        return std::nullopt;
    return *it;
}

// Gathers the keys in a first pass, looks them up together, then answers in a second pass. The
// result has one entry per table row, in table order, including rows without a description that
// the import skips.
std::vector<bool> MarkNewStockRows(const QSqlDatabase &db, const SheetTable &table, bool codeKey)
{
    const int codeColumn = table.columnIndex(ImportColumn::LmStockNo);
    const int numberColumn = table.columnIndex(ImportColumn::StockNo);
    QStringList codes;
    QList<qlonglong> numbers;
    // What each row looks up: its code, its stock number, or nothing (a new item).
    std::vector<int> kind(static_cast<size_t>(table.rowCount()), 0);
    std::vector<qlonglong> number(kind.size(), 0);
    for (qsizetype r = 0; r < table.rowCount(); ++r) {
        const QString code = table.cell(r, codeColumn);
        if (usesCode(codeKey, code)) {
            kind[static_cast<size_t>(r)] = 1;
            codes << code;
            continue;
        }
        bool ok = false;
        // A missing column and text that is not a whole number both leave ok false, so the row
        // keeps kind 0. Nothing is refused here.
        const qlonglong n = numberColumn >= 0 ? table.cell(r, numberColumn).trimmed().toLongLong(&ok) : 0;
        if (ok) {
            kind[static_cast<size_t>(r)] = 2;
            number[static_cast<size_t>(r)] = n;
            numbers << n;
        }
    }
    const StockKeys keys(db, codes, numbers);
    // Starting from true leaves the rows of kind 0 marked as new without a branch of their own.
    std::vector<bool> marks(kind.size(), true);
    for (size_t r = 0; r < kind.size(); ++r) {
        if (kind[r] == 1)
            marks[r] = !keys.byCode(table.cell(static_cast<qsizetype>(r), codeColumn)).has_value();
        else if (kind[r] == 2)
            marks[r] = !keys.hasNumber(number[r]);
    }
    return marks;
}

static Refusable<int> AppendImportedLinesOnce(const QSqlDatabase &db, qlonglong documentNr, const QList<ImportedLine> &lines,
                                              const ReadProgress &progress)
{
    QStringList codes;
    QList<qlonglong> numbers;
    for (const ImportedLine &l : lines) {
        if (l.byCode)
            codes << l.lmStockNo;
        else if (l.stockNr)
            numbers << *l.stockNr;
    }
    // Looked up before the transaction opens, so the document is not locked meanwhile. As this is
    // part of the single attempt, a rerun after a deadlock reads the stock items afresh.
    const StockKeys keys(db, codes, numbers);

    Transaction t(db);
    // The stored document decides: lines go only onto one still open.
    const Refusable<> open = DocumentWriteAllowed(DocumentTable::Invoice, LockDocument(db, {DocumentTable::Invoice, documentNr}),
                                                  DocumentWrite::AddLine, {});
    if (!open)
        return Refusal{open.refusal()};
    // An empty list runs no insert, but the document has still been locked and judged, and the
    // result is 0.
    const int total = static_cast<int>(lines.size());
    for (int from = 0; from < total; from += kRowsPerInsert) {
        // The last batch takes the remainder: 1,200 lines go as 500, 500 and 200.
        const int count = std::min(kRowsPerInsert, total - from);
        QStringList rows;
        QVariantList values;
        for (int i = from; i < from + count; ++i) {
            const ImportedLine &l = lines.at(i);
            qlonglong stockNo = 0;
            // A line keyed by code never falls back to a stock number, as the check leaves stockNr
            // unset for it. A given number that is not in stock_db is written as 0 as well.
            if (l.byCode)
                stockNo = keys.byCode(l.lmStockNo).value_or(0);
            else if (l.stockNr && keys.hasNumber(*l.stockNr))
                stockNo = *l.stockNr;
            // The bound values must follow the column list of the INSERT below; its last column,
            // Discount, is the literal 0 and binds nothing.
            rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
            // Decimals go as exact text.
            values << documentNr << l.description << l.price.toString() << l.price2.toString()
                   << l.costPrice.toString() << l.modelNo << l.qty.toString() << l.extraDescr << l.lmStockNo
                   << l.barcode << stockNo;
        }
        // Prepared per batch: the last batch's text differs, and none is run often.
        RunSql(db,
                        QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, Price, Price2, CostPrice, ModelNo, "
                                       "Qty, ExtraDescr, LMStockNo, Barcode, StockNo, Discount) VALUES ")
                            + rows.join(QStringLiteral(", ")),
                        values);
        // Runs before the commit, so reaching the total does not yet mean that the lines are
        // stored. After a deadlock the count starts again from the first batch.
        if (progress)
            progress(from + count, total);
    }
    t.commit();
    return total;
}

// Run again when the server rolled it back as a deadlock's victim (on a cluster:
// when it lost to another node's write).
Refusable<int> AppendImportedLines(const QSqlDatabase &db, qlonglong documentNr, const QList<ImportedLine> &lines,
                                   const ReadProgress &progress)
{
    return RetryAfterDeadlock([&] { return AppendImportedLinesOnce(db, documentNr, lines, progress); });
}
