/*
 * Builds a stock transfer line by line, then on closing posts its quantities to the branch's item
 * copies in stock_db. The stocktrnsfer_db row is the shared gate: work on a whole transfer locks
 * it first, goes on only while it is open (deleting also allows high rights), and holds the lock
 * to the commit. Those operations are split into a Once function, holding one transaction, and a
 * public wrapper that repeats it after a deadlock. Changes to a single line go through
 * WriteDocument instead.
 */
#include "StockTransfers.h"

#include "ExchangeSql.h"
#include "core/Database.h"
#include "core/DocumentWrites.h"
#include "core/Errors.h"
#include "core/Money.h"
#include "core/UnitOfWork.h"

#include <QSqlQuery>

namespace {

// The transfer's branch, locked; refused when closed.
Refusable<qlonglong> OpenTransferBranch(const QSqlDatabase &db, qlonglong transferNr)
{
    // The row lock lasts only as long as the surrounding transaction, so callers start theirs
    // before calling this and keep it until their own writes are committed.
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT `Branch_no`, `Closed` FROM stocktrnsfer_db WHERE `Nr` = ? FOR UPDATE"), {transferNr});
    if (!q.next())
        throw DatabaseError(QStringLiteral("Transfer %1 not found.").arg(transferNr));
    // Only the exact text 'False' counts as open; any other value, NULL included, is refused as
    // closed.
    if (q.value(1).toString() != QLatin1String("False"))
        return Refusal{kTransferClosed};
    return q.value(0).toLongLong();
}

// Callers append their own WHERE, so the bound values run in the order transfer number, quantity,
// then whatever that WHERE needs. BeforeQty is the item's stock at the moment the line is added
// and is not refreshed when the transfer closes.
const QString kLineFromItem = QStringLiteral(
    "INSERT INTO stocktrnsferitem_db (`LinkID`, `StockNo`, `BeforeQty`, `Qty`, `Description`, `LMStockNo`) "
    "SELECT ?, `Nr`, `Qty`, ?, LEFT(`Description`, 30), `LMStockNo` FROM stock_db ");

} // namespace

QString CreateTransferQuestion(const QString &branchName)
{
    return QStringLiteral("Are you sure you want to create a new Transfer for Branch ") + branchName + QLatin1Char('!');
}

QString RemoveLineQuestion(const QString &description)
{
    return QStringLiteral("Are you sure you want to remove Stock Item ") + description + QLatin1Char('!');
}

QString DeleteTransferQuestion(const QString &branchName)
{
    return QStringLiteral("Are you sure you want to remove Transfer for ") + branchName + QLatin1Char('!');
}

qlonglong CreateTransfer(const QSqlDatabase &db, qlonglong branchNr, int today)
{
    // Closed is not set here: the column's default has to be 'False', or OpenTransferBranch would
    // refuse the new transfer.
    return RunSql(db, QStringLiteral("INSERT INTO stocktrnsfer_db (`Branch_no`, `Date`) VALUES (?, ?)"), {branchNr, today})
        .lastInsertId().toLongLong();
}

static Refusable<qlonglong> AddTransferLineOnce(const QSqlDatabase &db, qlonglong transferNr, qlonglong stockNr)
{
    Transaction t(db);
    const Refusable<qlonglong> open = OpenTransferBranch(db, transferNr);
    if (!open)
        return Refusal{open.refusal()};
    QSqlQuery q = RunSql(db, kLineFromItem + QStringLiteral("WHERE `Nr` = ?"), {transferNr, QStringLiteral("1.00"), stockNr});
    const qlonglong nr = q.lastInsertId().toLongLong();
    t.commit();
    return nr;
}

static Refusable<int> AddAllTransferLinesOnce(const QSqlDatabase &db, qlonglong transferNr)
{
    Transaction t(db);
    const Refusable<qlonglong> open = OpenTransferBranch(db, transferNr);
    if (!open)
        return Refusal{open.refusal()};
    // Branch copies share the table with head-office items, and the NULL test keeps them out.
    // Closing does not skip lines left at 0.00: a branch without a copy of the item gets one with
    // quantity 0.
    QSqlQuery q = RunSql(db, kLineFromItem + QStringLiteral("WHERE `BranchNo` IS NULL ORDER BY `Nr`"), {transferNr, QStringLiteral("0.00")});
    const int added = q.numRowsAffected();
    t.commit();
    return added;
}

namespace {

// A change of one line, when its transfer as stored is still open.
Refusable<> changeTransferLine(const QSqlDatabase &db, qlonglong lineNr, DocumentWrite write, const QString &sql,
                               const QVariantList &values)
{
    // A line knows its transfer only through LinkID, so this lookup comes first to tell
    // WriteDocument which document the change belongs to.
    const QVariant transfer = SqlValue(db, QStringLiteral("SELECT `LinkID` FROM stocktrnsferitem_db WHERE `Nr` = ?"), {lineNr});
    if (!transfer.isValid())
        return {}; // the line is gone already
    return WriteDocument(db, {DocumentTable::Transfer, transfer.toLongLong()}, write, {}, [&] {
        RunSql(db, sql + QStringLiteral(" WHERE `Nr` = ? AND `LinkID` = ?"), values + QVariantList{lineNr, transfer});
    });
}

} // namespace

Refusable<> RemoveTransferLine(const QSqlDatabase &db, qlonglong lineNr)
{
    return changeTransferLine(db, lineNr, DocumentWrite::DeleteLine, QStringLiteral("DELETE FROM stocktrnsferitem_db"), {});
}

static Refusable<> RemoveAllTransferLinesOnce(const QSqlDatabase &db, qlonglong transferNr)
{
    Transaction t(db);
    const Refusable<qlonglong> open = OpenTransferBranch(db, transferNr);
    if (!open)
        return Refusal{open.refusal()};
    RunSql(db, QStringLiteral("DELETE FROM stocktrnsferitem_db WHERE `LinkID` = ?"), {transferNr});
    t.commit();
    return {};
}

Refusable<> SetTransferLineQty(const QSqlDatabase &db, qlonglong lineNr, const QString &qty)
{
    // Text that does not parse throws before the database is touched.
    const std::optional<Money> m = Money::parse(qty.trimmed());
    if (!m)
        throw ConversionError(QStringLiteral("'%1' is not a valid quantity").arg(qty));
    return changeTransferLine(db, lineNr, DocumentWrite::ChangeLine, QStringLiteral("UPDATE stocktrnsferitem_db SET `Qty` = ?"),
                              {m->toString()});
}

static Refusable<> DeleteTransferOnce(const QSqlDatabase &db, qlonglong transferNr, int rights)
{
    Transaction t(db);
    const QVariant closed = SqlValue(db, QStringLiteral("SELECT `Closed` FROM stocktrnsfer_db WHERE `Nr` = ? FOR UPDATE"), {transferNr});
    // Rights 4 are refused on a closed transfer and 5 pass. A transfer that no longer exists also
    // passes, and deleting it again counts as success. Stock is not touched, so quantities posted
    // by an earlier close remain.
    if (closed.isValid() && closed.toString() != QLatin1String("False") && rights < 5)
        return Refusal{QStringLiteral("Transfer already closed call Manager!")};
    RunSql(db, QStringLiteral("DELETE FROM stocktrnsferitem_db WHERE `LinkID` = ?"), {transferNr});
    RunSql(db, QStringLiteral("DELETE FROM stocktrnsfer_db WHERE `Nr` = ?"), {transferNr});
    t.commit();
    return {};
}

static Refusable<> CloseTransferOnce(const QSqlDatabase &db, qlonglong transferNr, int today)
{
    Transaction t(db);
    const Refusable<qlonglong> branch = OpenTransferBranch(db, transferNr);
    if (!branch)
        return Refusal{branch.refusal()};
    struct Line {
        QString code;
        QString qty;
        QVariant item; // the head-office item's Nr
    };
    QList<Line> lines;
    // Each line's head-office item: by code, failing that by number.
    QSqlQuery q = RunSql(db, QStringLiteral(
        "SELECT l.`LMStockNo`, l.`Qty`, COALESCE((SELECT s.`Nr` FROM stock_db s WHERE s.`BranchNo` IS NULL AND "
        "s.`LMStockNo` = l.`LMStockNo` ORDER BY s.`Nr` LIMIT 1), (SELECT s.`Nr` FROM stock_db s WHERE s.`BranchNo` IS NULL "
        "AND s.`Nr` = l.`StockNo`)) FROM stocktrnsferitem_db l WHERE l.`LinkID` = ? ORDER BY l.`Nr`"), {transferNr});
    while (q.next()) {
        // NULL means neither lookup found a head-office item. With code A1 and StockNo 7, the
        // lowest-numbered item coded A1 wins, and item 7 is used only when no item has that code.
        // Every line is resolved before the first write, so this refusal leaves stock unchanged.
        if (q.value(2).isNull())
            return Refusal{QStringLiteral("Run exits with error!")};
        lines << Line{q.value(0).toString(), Money::fromVariant(q.value(1)).toString(), q.value(2)};
    }
    for (const Line &line : lines) {
        // A locking read: a send of the branch may be making this very copy, and a
        // plain read would not see it until it commits (two copies would follow).
        // By its index: a locking read that scans the table locks every row it passes.
        const int copies = SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM stock_db FORCE INDEX (`LMStockNoInd`) "
                                                       "WHERE `BranchNo` = ? AND `LMStockNo` = ? FOR UPDATE"),
                                    {*branch, line.code}).toInt();
        // Two lines with the same code add up: with no copy yet, a line of 3 creates one, and a
        // following line of 2 finds it and brings it to 5.
        if (copies == 1) {
            // Without COALESCE a copy whose quantity is NULL would stay NULL after the addition.
            RunSql(db, QStringLiteral("UPDATE stock_db FORCE INDEX (`LMStockNoInd`) SET `Qty` = COALESCE(`Qty`, 0) + ? "
                                      "WHERE `LMStockNo` = ? AND `BranchNo` = ?"),
                   {line.qty, line.code, *branch});
            continue;
        }
        CountStockCopy(db, *branch);
        // The copy starts with the line's quantity, not the head office's stock: an item holding
        // 40 sent with a line of 5 gives a copy holding 5. BranchMainStockNo keeps the number of
        // the item it was made from.
        RunSql(db, QStringLiteral(
            "INSERT INTO stock_db (`Description`, `CostPrice`, `SalesPrice`, `Barcode`, `AlertQty`, `NonStockItem`, `StartingQty`, "
            "`LMStockNo`, `SyncHQ`, `DateCreated`, `DateChanged`, `Qty`, `BranchNo`, `BranchMainStockNo`) "
            "SELECT `Description`, `CostPrice`, `SalesPrice`, `Barcode`, `AlertQty`, `NonStockItem`, `StartingQty`, `LMStockNo`, "
            "`SyncHQ`, ?, ?, ?, ?, `Nr` FROM stock_db WHERE `Nr` = ?"), {today, today, line.qty, *branch, line.item});
    }
    // The flag commits together with the quantities. A second close waiting on the row lock then
    // reads 'True' and is refused, so nothing is added twice.
    RunSql(db, QStringLiteral("UPDATE stocktrnsfer_db SET `Closed` = 'True' WHERE `Nr` = ?"), {transferNr});
    t.commit();
    return {};
}

// Each unit of work runs again when the server rolled it back as a deadlock's
// victim (on a cluster: it lost to another node's write).
Refusable<qlonglong> AddTransferLine(const QSqlDatabase &db, qlonglong transferNr, qlonglong stockNr)
{
    return RetryAfterDeadlock([&] { return AddTransferLineOnce(db, transferNr, stockNr); });
}

Refusable<int> AddAllTransferLines(const QSqlDatabase &db, qlonglong transferNr)
{
    return RetryAfterDeadlock([&] { return AddAllTransferLinesOnce(db, transferNr); });
}

Refusable<> RemoveAllTransferLines(const QSqlDatabase &db, qlonglong transferNr)
{
    return RetryAfterDeadlock([&] { return RemoveAllTransferLinesOnce(db, transferNr); });
}

Refusable<> DeleteTransfer(const QSqlDatabase &db, qlonglong transferNr, int rights)
{
    return RetryAfterDeadlock([&] { return DeleteTransferOnce(db, transferNr, rights); });
}

Refusable<> CloseTransfer(const QSqlDatabase &db, qlonglong transferNr, int today)
{
    // Repeating is harmless because the rolled-back attempt left no quantities behind, and each
    // attempt reads the lines and counts the copies afresh.
    return RetryAfterDeadlock([&] { return CloseTransferOnce(db, transferNr, today); });
}
