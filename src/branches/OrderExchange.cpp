/*
 * Moves requisition documents both ways between a branch database and the head office's.
 * SendGoodsReceivedToHq runs in the caller's head-office transaction: it finds the closed order,
 * replaces an earlier open purchase invoice, then copies the notice's lines and updates the
 * order's. CollectOrdersFromHq goes the other way, with one branch transaction for each order and
 * the mark at the head office set afterwards. The two databases share no transaction, so the
 * SourceBranch and SourceNr keys are what make a repeated run harmless. OrderExchangeFor binds
 * both directions into hooks for the sending run.
 */
#include "OrderExchange.h"

#include "ExchangeSql.h"

#include "core/Database.h"
#include "core/DocumentStates.h"
#include "core/DocumentWrites.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/UnitOfWork.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The site a branch's notice came from: the head office.
constexpr int kHeadOffice = 0;

// Values come by position, so callers depend on the column order of their SELECT. The query must
// already stand on a row.
QVariantList Row(const QSqlQuery &q)
{
    const int width = q.record().count();
    QVariantList values;
    for (int i = 0; i < width; ++i)
        values << q.value(i);
    return values;
}

// The same list builds the SELECT and the INSERT, which keeps values and columns in step. Quoting
// is needed because a name such as Group is a reserved word in SQL.
QString Quoted(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted << QuoteIdentifier(c);
    return quoted.join(QStringLiteral(", "));
}

// --- a goods received notice to the head office ----------------------------------------

struct Notice {
    // Kept as variants so that a NULL source number stays distinct from 0; LockOrder chooses its
    // lookup by that.
    QVariant invNo, branchNo, testField, sourceBranch, sourceNr;
};

// The notice's order at the head office, locked, when it is there and closed: by the
// order's own number where the notice was collected with it, else by the number,
// branch and marker that every copy keeps.
std::optional<qlonglong> LockOrder(const QSqlDatabase &hq, const Notice &n)
{
    QList<qlonglong> found;
    // A NULL SourceBranch also converts to 0, the head office's number, so the null test on
    // SourceNr is what sends a notice without a key to the second lookup.
    if (!n.sourceNr.isNull() && n.sourceBranch.toInt() == kHeadOffice)
        found = Numbers(hq, QStringLiteral("SELECT `Nr` FROM invoice_db WHERE `Nr` = ? AND `BranchNo` = ?"), {n.sourceNr, n.branchNo});
    else
        found = Numbers(hq, QStringLiteral("SELECT `Nr` FROM invoice_db WHERE `InvNo` = ? AND `BranchNo` = ? AND `InvClose` = ? "
                                           "AND `TestField` = ?"),
                        {n.invNo, n.branchNo, DocState::OrdrC, n.testField});
    // Several matches count as no match: received quantities must not land on an order picked by
    // chance.
    if (found.size() != 1)
        return std::nullopt;
    // The exchange writes the received quantities onto a closed order: its stored state decides.
    const StoredDocument order = LockDocument(hq, {DocumentTable::Invoice, found.first()});
    // The lookup by SourceNr does not filter on the state, so an order that is no longer closed is
    // turned away here.
    if (!order.exists || order.state != DocState::OrdrC)
        return std::nullopt;
    return found.first();
}

// The order's line a notice line answers: the one with its code, else the one with its description.
std::optional<qlonglong> OrderLine(const QSqlDatabase &hq, qlonglong order, const QVariant &code, const QVariant &description)
{
    // The description is tried when the code matches no line and also when it matches several. If
    // two lines share a code, a description found on just one line of the order still settles it;
    // otherwise there is no answer.
    QList<qlonglong> lines = Numbers(hq, QStringLiteral("SELECT `Nr` FROM invoiceitem_db WHERE `LinkId` = ? AND `LMStockNo` = ?"), {order, code});
    if (lines.size() != 1)
        lines = Numbers(hq, QStringLiteral("SELECT `Nr` FROM invoiceitem_db WHERE `LinkId` = ? AND `Description` = ?"), {order, description});
    if (lines.size() != 1)
        return std::nullopt;
    return lines.first();
}

// SendGoodsReceivedToHq reads this list by fixed position: 0 is Description, 1 is CostPrice and 3
// is Price2. Reordering the front of the list would put wrong values on the order's lines, while
// LMStockNo is looked up by name.
const QStringList kNoticeLineColumns{QStringLiteral("Description"), QStringLiteral("CostPrice"), QStringLiteral("Price"),
                                     QStringLiteral("Price2"), QStringLiteral("Qty"), QStringLiteral("ExtraDescr"),
                                     QStringLiteral("LMStockNo"), QStringLiteral("Barcode"), QStringLiteral("ModelNo"),
                                     QStringLiteral("Discount")};

// --- an order collected from the head office --------------------------------------------

const QStringList kOrderColumns{
    QStringLiteral("ClientName"), QStringLiteral("ClientTelW"), QStringLiteral("ClientTelC"), QStringLiteral("ClientAdr1"),
    QStringLiteral("ClientAdr2"), QStringLiteral("ClientAdr3"), QStringLiteral("ClientEMail"), QStringLiteral("ClientPCode"),
    QStringLiteral("ClientVatNo"), QStringLiteral("InvDate"), QStringLiteral("InvBy"), QStringLiteral("AmmTendered"),
    QStringLiteral("InvoiceType"), QStringLiteral("GLDebNo"), QStringLiteral("CUSet"), QStringLiteral("InvTotal"),
    QStringLiteral("InvNo"), QStringLiteral("SyncHQ"), QStringLiteral("BranchNo"), QStringLiteral("TermMonths"),
    QStringLiteral("Premium"), QStringLiteral("TestField")};

// CollectOrder reads StockNo ahead of these columns and removes it again, so positions in this
// list hold for the line that is left.
const QStringList kOrderLineColumns{QStringLiteral("Description"), QStringLiteral("Price"), QStringLiteral("Qty"),
                                    QStringLiteral("Discount"), QStringLiteral("CostPrice"), QStringLiteral("LMStockNo"),
                                    QStringLiteral("Comment")};

// Copies the order into the branch as an open notice unless the branch holds it already.
void CollectOrder(const QSqlDatabase &local, const QSqlDatabase &hq, const QVariantList &order, int today)
{
    // The row is Nr followed by kOrderColumns, as CollectOrdersFromHq selects it; order.mid(1)
    // below passes on the rest without the head office's own number.
    const QVariant orderNr = order.first();
    Transaction t(local);
    // Locked: a second workstation collecting the same order waits, then finds it.
    if (!Numbers(local, QStringLiteral("SELECT `Nr` FROM invoice_db WHERE `SourceBranch` = ? AND `SourceNr` = ? FOR UPDATE"),
                 {kHeadOffice, orderNr}).isEmpty()) {
        // Nothing was written; the commit just ends the transaction and releases the lock.
        t.commit();
        return; // collected before; its notice stays as the branch has it
    }
    // The 22 copied columns and 4 fixed ones make 26 placeholders. SyncHQ is among the copied ones
    // and is NULL on the orders selected, so the new notice starts unsent and the sending run can
    // pick it up once it is closed.
    QSqlQuery notice = RunSql(local, QStringLiteral("INSERT INTO invoice_db (") + Quoted(kOrderColumns)
                                         + QStringLiteral(", `InvClose`, `ShiftSet`, `SourceBranch`, `SourceNr`) VALUES (")
                                         + Placeholders(int(kOrderColumns.size()) + 4) + QLatin1Char(')'),
                              order.mid(1) << DocState::GRNO << QStringLiteral("") << kHeadOffice << orderNr);
    const QVariant noticeNr = notice.lastInsertId();
    QSqlQuery lines = RunSql(hq, QStringLiteral("SELECT `StockNo`, ") + Quoted(kOrderLineColumns)
                                     + QStringLiteral(" FROM invoiceitem_db WHERE `LinkId` = ? ORDER BY `Nr`"), {orderNr});
    QList<QVariantList> read;
    while (lines.next())
        read << Row(lines);
    const int codeAt = int(kOrderLineColumns.indexOf(QStringLiteral("LMStockNo")));
    QVariantList values;
    int rows = 0;
    for (QVariantList &line : read) {
        // Taking StockNo off the front leaves exactly the columns of kOrderLineColumns, which both
        // codeAt and the INSERT rely on.
        const QVariant stockNo = line.takeFirst();
        QVariant branchItem;
        // A line without a stock number at the head office gets no item at the branch either, and
        // its StockNo is stored as NULL. The head office's number is used only for this test; the
        // item itself is matched by code.
        if (!stockNo.isNull() && stockNo.toLongLong() != 0) {
            if (const std::optional<qlonglong> item = EnsureBranchStockItem(local, hq, line.at(codeAt).toString(), today))
                branchItem = *item;
        }
        // Appends the line's 7 values, then LinkId and StockNo: 9 to a row, so three lines give 27
        // values in one flat list.
        values << line << noticeNr << branchItem;
        ++rows;
    }
    // An order without lines still becomes a notice; an INSERT with no rows would be a syntax
    // error.
    if (rows > 0)
        RunSql(local, QStringLiteral("INSERT INTO invoiceitem_db (") + Quoted(kOrderLineColumns) + QStringLiteral(", `LinkId`, `StockNo`) VALUES ")
                          + RowPlaceholders(rows, int(kOrderLineColumns.size()) + 2), values);
    // The notice, its lines and the stock items made for them become visible together, so the
    // lookup at the top never finds a notice without its lines.
    t.commit();
}

} // namespace

// The row locks and the delete followed by an insert hold together only within the caller's
// transaction, as nothing is committed here. Both returns with false come before the first write
// at the head office.
GoodsReceivedSent SendGoodsReceivedToHq(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo, const QString &userName,
                                        qlonglong noticeNr)
{
    QSqlQuery head = RunSql(local, QStringLiteral("SELECT `InvNo`, `BranchNo`, `TestField`, `SourceBranch`, `SourceNr` FROM invoice_db "
                                                  "WHERE `Nr` = ?"), {noticeNr});
    if (!head.next())
        return {false, QStringLiteral("Goods received notice %1: not found at the branch").arg(noticeNr)};
    const Notice n{head.value(0), head.value(1), head.value(2), head.value(3), head.value(4)};
    const QString name = QStringLiteral("GRN %1").arg(n.invNo.toString());

    const std::optional<qlonglong> order = LockOrder(hq, n);
    if (!order)
        return {false, name + QStringLiteral(": Something went wrong contact support! Its closed order is not at the head office; "
                                             "the notice stays for the next run")};

    // A notice sent before: its purchase invoice is replaced while it is open, kept once closed.
    QSqlQuery earlier = RunSql(hq, QStringLiteral("SELECT `Nr`, `InvClose` FROM invoice_db WHERE `SourceBranch` = ? AND `SourceNr` = ? FOR UPDATE"),
                               {branchNo, noticeNr});
    if (earlier.next()) {
        const qlonglong nr = earlier.value(0).toLongLong();
        // Reported as sent although nothing is written, so the caller marks the notice and does
        // not offer it again on each run.
        if (earlier.value(1).toString() != DocState::PurcO)
            return {true, name + QStringLiteral(": its purchase invoice at the head office was closed since it was sent; not sent again")};
        // The earlier copy goes completely, lines first, before the new one is inserted; that
        // leaves one purchase invoice for this branch and notice number.
        RunSql(hq, QStringLiteral("DELETE FROM invoiceitem_db WHERE `LinkId` = ?"), {nr});
        RunSql(hq, QStringLiteral("DELETE FROM invoice_db WHERE `Nr` = ?"), {nr});
    }

    // The invoice's head comes from the order and not from the notice, so it carries the order's
    // own client, date and numbers.
    QSqlQuery o = RunSql(hq, QStringLiteral("SELECT `ClientName`, `InvDate`, `BranchNo`, `GLDebNo`, `InvNo`, `TestField` FROM invoice_db WHERE `Nr` = ?"),
                         {*order});
    o.next();
    // Row(o) fills the first six placeholders in the order selected above, and the four appended
    // values fill InvBy, InvClose, SourceBranch and SourceNr.
    QSqlQuery inserted = RunSql(hq, QStringLiteral("INSERT INTO invoice_db (`ClientName`, `InvDate`, `BranchNo`, `GLDebNo`, `InvNo`, `TestField`, "
                                                   "`InvBy`, `InvClose`, `SourceBranch`, `SourceNr`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                Row(o) << userName << DocState::PurcO << branchNo << noticeNr);
    const QVariant invoiceNr = inserted.lastInsertId();

    QSqlQuery lines = RunSql(local, QStringLiteral("SELECT ") + Quoted(kNoticeLineColumns)
                                        + QStringLiteral(" FROM invoiceitem_db WHERE `LinkId` = ? ORDER BY `Nr`"), {noticeNr});
    const int codeAt = int(kNoticeLineColumns.indexOf(QStringLiteral("LMStockNo")));
    while (lines.next()) {
        const QVariantList line = Row(lines);
        // The branch's item number names nothing at the head office: closing the
        // purchase invoice links the line to the head office's item by its code.
        RunSql(hq, QStringLiteral("INSERT INTO invoiceitem_db (") + Quoted(kNoticeLineColumns) + QStringLiteral(", `StockNo`, `LinkId`) VALUES (")
                       + Placeholders(int(kNoticeLineColumns.size()) + 2) + QLatin1Char(')'),
               QVariantList(line) << 0 << invoiceNr);
        // Only the order's line takes the received figure. With 10 ordered and 8 received, the
        // invoice line keeps Qty 10 and Price2 8, while the order's Qty becomes 8. A notice line
        // without a single match still goes onto the invoice and leaves the order alone.
        if (const std::optional<qlonglong> orderLine = OrderLine(hq, *order, line.at(codeAt), line.first()))
            RunSql(hq, QStringLiteral("UPDATE invoiceitem_db SET `Qty` = ?, `CostPrice` = ? WHERE `Nr` = ?"),
                   {line.at(3), line.at(1), *orderLine});
    }
    return {};
}

int CollectOrdersFromHq(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo, int today, Prompt &prompt)
{
    QList<QVariantList> orders;
    // On an order at the head office, SyncHQ is the collected mark, so only orders without it are
    // read.
    QSqlQuery q = RunSql(hq, QStringLiteral("SELECT `Nr`, ") + Quoted(kOrderColumns)
                                 + QStringLiteral(" FROM invoice_db WHERE `InvClose` = ? AND `SyncHQ` IS NULL AND `BranchNo` = ? "
                                                  "AND `GLDebNo` <> '' ORDER BY `Nr`"),
                         {DocState::OrdrC, branchNo});
    while (q.next())
        orders << Row(q);
    // The added 1 allows for Nr in front: InvNo is at 16 in kOrderColumns and so at 17 in the row.
    const int invNoAt = 1 + int(kOrderColumns.indexOf(QStringLiteral("InvNo")));
    int done = 0;
    for (const QVariantList &order : std::as_const(orders)) {
        try {
            // A repeat is harmless, because the rolled back attempt left nothing and CollectOrder
            // looks for the notice first.
            RetryAfterDeadlock([&] { CollectOrder(local, hq, order, today); });
        } catch (const DatabaseError &) {
            prompt.tell(QStringLiteral("Inv no: ") + order.at(invNoAt).toString() + QStringLiteral(" Rerun 'Send to hq' later or call support"));
            // Orders handled before this one stay collected and marked; the rest wait for the next
            // run.
            throw;
        }
        // Marked once the branch holds its notice; a mark lost here finds the notice next time.
        RetryAfterDeadlock([&] {
            RunSql(hq, QStringLiteral("UPDATE invoice_db SET `SyncHQ` = ? WHERE `Nr` = ?"), {today, order.first()});
        });
        prompt.progress(QStringLiteral("Requisitions"), ++done, int(orders.size()));
    }
    // Includes orders whose notice the branch already held and which were only marked this time.
    return done;
}

std::optional<qlonglong> EnsureBranchStockItem(const QSqlDatabase &local, const QSqlDatabase &hq, const QString &code, int today)
{
    // A row with a BranchNo is a copy kept for a branch, so only rows without one count as own
    // items.
    const QList<qlonglong> own = Numbers(local, QStringLiteral("SELECT `Nr` FROM stock_db WHERE `LMStockNo` = ? AND `BranchNo` IS NULL ORDER BY `Nr`"),
                                         {code});
    if (!own.isEmpty())
        return own.first();
    // Qty is left out on purpose: the head office's stock on hand is not the branch's, which
    // starts at 0 below.
    const QStringList columns{QStringLiteral("Description"), QStringLiteral("CostPrice"), QStringLiteral("SalesPrice"),
                              QStringLiteral("Barcode"), QStringLiteral("NonStockItem"), QStringLiteral("LMStockNo"),
                              QStringLiteral("AlertQty"), QStringLiteral("StartingQty"), QStringLiteral("Group"),
                              QStringLiteral("ExtraDescr"), QStringLiteral("ModelNo")};
    QSqlQuery item = RunSql(hq, QStringLiteral("SELECT ") + Quoted(columns)
                                    + QStringLiteral(" FROM stock_db WHERE `LMStockNo` = ? AND `BranchNo` IS NULL ORDER BY `Nr` LIMIT 1"),
                            {code});
    if (!item.next())
        return std::nullopt; // neither side has it: the line goes in without an item
    // Called from CollectOrder this is part of its transaction, so an item made for an order that
    // fails is rolled back with it. The 11 copied columns and 3 fixed ones make 14 placeholders.
    QSqlQuery inserted = RunSql(local, QStringLiteral("INSERT INTO stock_db (") + Quoted(columns)
                                           + QStringLiteral(", `DateCreated`, `DateChanged`, `Qty`) VALUES (")
                                           + Placeholders(int(columns.size()) + 3) + QLatin1Char(')'),
                                Row(item) << today << today << 0);
    return inserted.lastInsertId().toLongLong();
}

OrderExchange OrderExchangeFor(const ExchangeSite &site, const QString &userName, Prompt &prompt)
{
    OrderExchange e;
    // Branch and day are copied into the hooks, which therefore do not need the site later. The
    // prompt is captured by reference and must outlive them.
    const int branch = site.branchNumber();
    const int today = site.today;
    e.goodsReceived = [branch, userName](const QSqlDatabase &local, const QSqlDatabase &hq, qlonglong nr) {
        return SendGoodsReceivedToHq(local, hq, branch, userName, nr);
    };
    // SendToHeadOffice calls this after documents, cash-ups and payments, so a failure here does
    // not undo what was already sent.
    e.orders = [branch, today, &prompt](const QSqlDatabase &local, const QSqlDatabase &hq, SendReport &) {
        CollectOrdersFromHq(local, hq, branch, today, prompt);
    };
    return e;
}
