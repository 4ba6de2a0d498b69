// The one rule for every write to a document's header or lines, through the data
// module's shared datasets as the windows write: each document kind, each kind of
// write, each stored state, with the window's copy reading the document open while
// another workstation has closed or deleted it. What the rule refuses leaves
// nothing on the server; what it allows is stored.
#include "core/Database.h"
#include "core/DocumentStates.h"
#include "core/DocumentWrites.h"
#include "core/Errors.h"
#include "support/PosSession.h"

#include <gtest/gtest.h>

namespace {

enum class Write { Header, AddLine, ChangeLine, DeleteLine, Delete };

const char *nameOf(Write w)
{
    switch (w) {
    case Write::Header: return "header";
    case Write::AddLine: return "add line";
    case Write::ChangeLine: return "change line";
    case Write::DeleteLine: return "delete line";
    case Write::Delete: break;
    }
    return "delete document";
}

// A stored state and what a user without extra rights may do there.
struct StateCase {
    QString state;   // InvClose; a transfer's Closed; empty: the document is gone
    bool transfer;
    bool header;     // the header may be changed
    bool lines;      // lines may be added, changed and deleted
    bool remove;     // the document may be deleted
    QString refusal; // what every refused write says
};

const QString kGone = QStringLiteral("This document was deleted at another workstation; it was read again.");
QString closedText(const char *word)
{
    return QStringLiteral("This %1 was closed at another workstation; it was read again.").arg(QString::fromLatin1(word));
}

const QList<StateCase> &stateCases()
{
    static const QList<StateCase> cases = {
        // sales and lay-buys
        {DocState::Open, false, true, true, true, {}},
        {DocState::Close, false, false, false, false, closedText("invoice")},
        {DocState::LaybO, false, true, false, false, closedText("invoice")}, // its customer details stay editable
        {DocState::LaybC, false, true, false, false, closedText("invoice")},
        // purchase invoices, requisitions, orders, goods received (a closed header stays editable)
        {DocState::PurcO, false, true, true, true, {}},
        {DocState::PurcC, false, true, false, false, closedText("purchase invoice")},
        {DocState::RecqO, false, true, true, true, {}},
        {DocState::RecqC, false, true, false, false, closedText("requisition")},
        {DocState::RecqR, false, true, false, false, closedText("requisition")},
        {DocState::OrdrO, false, true, true, true, {}},
        {DocState::OrdrC, false, true, false, false, closedText("order")},
        {DocState::GRNO, false, true, true, true, {}},
        {DocState::GRNC, false, true, false, false, closedText("goods received note")},
        {QString(), false, false, false, false, kGone},
        // stock transfers
        {QStringLiteral("False"), true, true, true, true, {}},
        {QStringLiteral("True"), true, false, false, false, closedText("transfer")},
        {QString(), true, false, false, false, QStringLiteral("This transfer was deleted at another workstation; it was read again.")},
    };
    return cases;
}

class DocumentWritesTest : public ::testing::Test {
protected:
    PosSession s;
    TDataForm2 &dm = *s.dm;
    QSqlDatabase other; // another workstation

    void SetUp() override
    {
        s.loginAs(3);
        other = s.schema.open(QStringLiteral("other workstation"));
    }

    QVariant stored(const QString &sql, const QVariantList &v = {}) { return SqlValue(other, sql, v); }

    // A document read open by this workstation, with one line; then its state as
    // another workstation leaves it. Returns its Nr.
    qlonglong documentReadOpen(const StateCase &c)
    {
        qlonglong nr = 0;
        if (c.transfer) {
            RunSql(other, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, `Date`, Closed) VALUES (1, 20260101, 'False')"));
            nr = stored(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
            RunSql(other, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, Description, Qty) VALUES (?, 'Line', 1)"), {nr});
            dm.StockTrnsferTable.setSql(QStringLiteral("select * from stocktrnsfer_db where Nr = ?"), {nr});
            dm.StockTrnsferTable.open();
            dm.StocktrnsferItemTable.open();
        } else {
            const QString open = c.state.startsWith(QLatin1String("Purc")) ? DocState::PurcO
                                 : c.state.startsWith(QLatin1String("Recq")) ? DocState::RecqO
                                 : c.state.startsWith(QLatin1String("Ordr")) ? DocState::OrdrO
                                 : c.state.startsWith(QLatin1String("GRN"))  ? DocState::GRNO
                                 : c.state.startsWith(QLatin1String("Layb")) ? DocState::LaybO
                                                                             : DocState::Open;
            RunSql(other, QStringLiteral("INSERT INTO invoice_db (InvClose, ClientName, BranchNo) VALUES (?, 'Cash', 0)"), {open});
            nr = stored(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
            RunSql(other, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, Qty, Price) VALUES (?, 'Line', 1, 5)"), {nr});
            dm.InvoiceTable.setSql(QStringLiteral("select * from invoice_db where Nr = ?"), {nr});
            dm.InvoiceTable.open();
            lines().open();
        }
        if (c.state.isEmpty())
            RunSql(other, c.transfer ? QStringLiteral("DELETE FROM stocktrnsfer_db WHERE Nr = ?")
                                     : QStringLiteral("DELETE FROM invoice_db WHERE Nr = ?"),
                   {nr});
        else
            RunSql(other, c.transfer ? QStringLiteral("UPDATE stocktrnsfer_db SET Closed = ? WHERE Nr = ?")
                                     : QStringLiteral("UPDATE invoice_db SET InvClose = ? WHERE Nr = ?"),
                   {c.state, nr});
        return nr;
    }
    void closeAll()
    {
        for (Dataset *d : {&dm.InvoiceItemTable, &dm.PurchaseItemTable, &dm.InvoiceTable, &dm.StocktrnsferItemTable,
                           &dm.StockTrnsferTable})
            d->close();
    }
    bool transfer = false;
    bool purchasing = false;
    Dataset &head() { return transfer ? dm.StockTrnsferTable : dm.InvoiceTable; }
    Dataset &lines() { return transfer ? dm.StocktrnsferItemTable : purchasing ? dm.PurchaseItemTable : dm.InvoiceItemTable; }

    void attempt(Write w)
    {
        switch (w) {
        case Write::Header:
            head().edit();
            head().setValue(transfer ? QStringLiteral("Date") : QStringLiteral("ClientName"),
                            transfer ? QVariant(20261231) : QVariant(QStringLiteral("Changed")));
            head().post();
            return;
        case Write::AddLine:
            lines().append();
            lines().setValue(QStringLiteral("Description"), QStringLiteral("Added"));
            lines().post();
            return;
        case Write::ChangeLine:
            lines().first();
            lines().edit();
            lines().setValue(QStringLiteral("Qty"), 7);
            lines().post();
            return;
        case Write::DeleteLine:
            lines().first();
            lines().remove();
            return;
        case Write::Delete:
            lines().close(); // the rows go with it; the document row is what is asked for
            head().remove();
            return;
        }
    }

    // What the server holds of the document: its header value, its lines' quantities, whether it exists.
    QString snapshot(qlonglong nr)
    {
        const QString header = transfer ? QStringLiteral("SELECT `Date` FROM stocktrnsfer_db WHERE Nr = ?")
                                        : QStringLiteral("SELECT ClientName FROM invoice_db WHERE Nr = ?");
        const QString lineSql = QStringLiteral("SELECT CONCAT(COUNT(*), ':', COALESCE(GROUP_CONCAT(Qty ORDER BY Nr), '')) FROM %1 WHERE LinkId = ?")
                                    .arg(transfer ? QStringLiteral("stocktrnsferitem_db") : QStringLiteral("invoiceitem_db"));
        return stored(header, {nr}).toString() + QLatin1Char('|') + stored(lineSql, {nr}).toString();
    }
};

TEST_F(DocumentWritesTest, EveryKindOfWriteOnEveryDocumentFollowsItsStoredState)
{
    int refused = 0, allowed = 0;
    for (const bool privileged : {false, true}) {
        // A closed sale's header and deleting a closed document: rights 5 or a supervisor's override.
        dm.setWriteRights(privileged ? std::function<WriteRights()>([] { return WriteRights{true, true}; })
                                     : std::function<WriteRights()>());
        for (const StateCase &c : stateCases()) {
            for (const Write w : {Write::Header, Write::AddLine, Write::ChangeLine, Write::DeleteLine, Write::Delete}) {
                SCOPED_TRACE(QStringLiteral("%1 %2, %3%4")
                                 .arg(c.transfer ? QStringLiteral("transfer") : QStringLiteral("document"),
                                      c.state.isEmpty() ? QStringLiteral("gone") : c.state, QString::fromLatin1(nameOf(w)),
                                      privileged ? QStringLiteral(", with rights") : QString())
                                 .toStdString());
                transfer = c.transfer;
                purchasing = !c.transfer && !c.state.isEmpty() && c.state != DocState::Open && c.state != DocState::Close
                             && !c.state.startsWith(QLatin1String("Layb"));
                const qlonglong nr = documentReadOpen(c);
                const QString before = snapshot(nr);
                bool expected = w == Write::Header ? c.header : w == Write::Delete ? c.remove : c.lines;
                if (privileged && !c.state.isEmpty()) {
                    if (w == Write::Delete || (w == Write::Header && c.state == DocState::Close))
                        expected = true;
                }
                QString told;
                try {
                    attempt(w);
                } catch (const WriteRefused &e) {
                    told = e.message();
                }
                if (expected) {
                    EXPECT_TRUE(told.isEmpty()) << told.toStdString();
                    EXPECT_NE(snapshot(nr), before); // what was written is stored
                    ++allowed;
                } else {
                    EXPECT_EQ(told, c.refusal);
                    EXPECT_EQ(snapshot(nr), before); // nothing of the write reached the server
                    ++refused;
                }
                head().cancel();
                lines().cancel();
                closeAll();
            }
        }
    }
    EXPECT_GT(refused, 50);
    EXPECT_GT(allowed, 50);
}

// The rule runs in the caller's unit of work when one is open: what the write did
// goes with it, and the document stays locked until it ends.
TEST_F(DocumentWritesTest, InsideTheCallersUnitOfWorkTheDocumentStaysLockedUntilItEnds)
{
    RunSql(other, QStringLiteral("INSERT INTO invoice_db (Nr, InvClose, ClientName) VALUES (5, 'Open', 'Cash')"));
    {
        Transaction t(dm.database());
        const Refusable<> r = WriteDocument(dm.database(), {DocumentTable::Invoice, 5}, DocumentWrite::AddLine, {}, [&] {
            RunSql(dm.database(), QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description) VALUES (5, 'A')"));
        });
        ASSERT_TRUE(r.accepted());
        // another workstation cannot close it meanwhile
        RunSql(other, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1"));
        EXPECT_THROW(RunSql(other, QStringLiteral("UPDATE invoice_db SET InvClose = 'Close' WHERE Nr = 5")), DatabaseError);
        // rolled back with the caller's unit of work
    }
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")).toInt(), 0);
    // a write that fails part-way keeps nothing either
    EXPECT_THROW(WriteDocument(dm.database(), {DocumentTable::Invoice, 5}, DocumentWrite::AddLine, {},
                               [&] {
                                   RunSql(dm.database(), QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description) VALUES (5, 'A')"));
                                   RunSql(dm.database(), QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
                               }),
                 DatabaseError);
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")).toInt(), 0);
}

// The goods received lines are read without their document's number: the rule
// finds it from the line.
TEST_F(DocumentWritesTest, AReceivedQuantityGoesOnlyOntoAnOpenGoodsReceivedNote)
{
    RunSql(other, QStringLiteral("INSERT INTO invoice_db (Nr, InvClose, ClientName) VALUES (7, 'GRNO', 'HQ')"));
    RunSql(other, QStringLiteral("INSERT INTO invoiceitem_db (Nr, LinkId, Description, Qty, Price2) VALUES (70, 7, 'Drill', 4, 0)"));
    dm.GRNTable.setSql(QStringLiteral("select Nr, LMStockNo, Description, Qty, Price2, CostPrice from invoiceitem_db where LinkId = ?"), {7});
    dm.GRNTable.open();
    dm.GRNTable.edit();
    dm.GRNTable.setValue(QStringLiteral("Price2"), 3);
    dm.GRNTable.post();
    EXPECT_EQ(stored(QStringLiteral("SELECT Price2 FROM invoiceitem_db WHERE Nr = 70")).toString(), QStringLiteral("3.00"));
    RunSql(other, QStringLiteral("UPDATE invoice_db SET InvClose = 'GRNC' WHERE Nr = 7"));
    dm.GRNTable.edit();
    dm.GRNTable.setValue(QStringLiteral("Price2"), 4);
    EXPECT_THROW(dm.GRNTable.post(), WriteRefused);
    EXPECT_EQ(dm.GRNState(), QStringLiteral("Edit")); // the typed value stays to be given up
    EXPECT_EQ(stored(QStringLiteral("SELECT Price2 FROM invoiceitem_db WHERE Nr = 70")).toString(), QStringLiteral("3.00"));
    EXPECT_EQ(dm.GRNTable.money(QStringLiteral("Price2")), Money::units(4));
    dm.GRNTable.cancel();
    EXPECT_EQ(dm.GRNTable.money(QStringLiteral("Price2")), Money::units(3)); // the row as it was stored
}

} // namespace
