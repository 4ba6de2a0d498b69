// Sale documents on the database without a window: the stored state deciding
// whether lines may change, the end-of-shift mark of new and older sales, and
// finding a document in the loaded list.
#include "core/Database.h"
#include "core/Errors.h"
#include "pos/DocumentCodes.h"
#include "pos/Documents.h"
#include "pos/SaleLines.h"
#include "pos/SaleRules.h"
#include "support/PosSession.h"

#include <gtest/gtest.h>

namespace {

class SaleDocumentsTest : public ::testing::Test {
protected:
    PosSession s;
    QSqlDatabase db;
    void SetUp() override
    {
        s.connect();
        db = s.dm->database();
    }
    qlonglong document(const QString &state, qlonglong invNo = 0, int branch = 0)
    {
        RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvClose, InvNo, BranchNo, ClientName, ShiftSet) VALUES (?, ?, ?, 'Cash', '')"),
               {state, invNo, branch});
        return SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }
    int lines(qlonglong nr) { return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {nr}).toInt(); }
};

TEST_F(SaleDocumentsTest, LinesChangeOnlyOnASaleStoredOpen)
{
    const QString add = QStringLiteral("Create new Invoice First!");
    const QString remove = QStringLiteral("You can't delete an item on an closed Invoice!");
    struct Case {
        QString state; // empty: the document is gone
        LineChange change;
        QString refusal;
    } cases[] = {
        {DocState::Open, LineChange::Add, QString()},    {DocState::Open, LineChange::Delete, QString()},
        {DocState::Close, LineChange::Add, add},         {DocState::LaybO, LineChange::Add, add},
        {DocState::LaybC, LineChange::Add, add},         {QString(), LineChange::Add, add},
        {DocState::Close, LineChange::Delete, remove},   {DocState::LaybO, LineChange::Delete, remove},
        {DocState::LaybC, LineChange::Delete, remove},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state.toStdString() + (c.change == LineChange::Add ? " add" : " delete"));
        const qlonglong nr = document(c.state.isEmpty() ? DocState::Open : c.state);
        RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, Qty, Price) VALUES (?, 'Bread', 1, 10)"), {nr});
        if (c.state.isEmpty())
            RunSql(db, QStringLiteral("DELETE FROM invoice_db WHERE Nr = ?"), {nr});
        bool applied = false;
        const Refusable<> r = ChangeOpenSaleLines(db, nr, c.change, [&] {
            applied = true;
            if (c.change == LineChange::Add)
                RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, Qty, Price) VALUES (?, 'Milk', 1, 2)"), {nr});
            else
                RunSql(db, QStringLiteral("DELETE FROM invoiceitem_db WHERE LinkId = ?"), {nr});
        });
        EXPECT_EQ(r.refusal(), c.refusal);
        EXPECT_EQ(applied, c.refusal.isEmpty());
        EXPECT_EQ(lines(nr), !c.refusal.isEmpty() ? 1 : c.change == LineChange::Add ? 2 : 0);
    }
}

TEST_F(SaleDocumentsTest, AChangeThatFailsKeepsNothing)
{
    const qlonglong nr = document(DocState::Open);
    EXPECT_THROW(ChangeOpenSaleLines(db, nr, LineChange::Add,
                                     [&] {
                                         RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description) VALUES (?, 'A')"), {nr});
                                         RunSql(db, QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
                                     }),
                 DatabaseError);
    EXPECT_EQ(lines(nr), 0);
}

TEST_F(SaleDocumentsTest, NewSalesAndOlderOnesCarryTheEmptyEndOfShiftMark)
{
    // a new sale as the screen stores it, through the shared dataset
    Dataset &inv = s.dm->InvoiceTable;
    inv.setSql(QStringLiteral("SELECT * FROM invoice_db"));
    inv.open();
    inv.append();
    const QVariantHash values = NewSaleValues(s.settings(), QStringLiteral("anna"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        inv.setValue(it.key(), it.value());
    inv.post();
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE ShiftSet = ''")).toInt(), 1);

    // rows an earlier version stored with NULL: the sales get '', nothing else changes
    struct Case {
        QString state;
        QVariant shiftSet;
        bool nullAfterwards;
    } cases[] = {
        {DocState::Open, QVariant(), false},  {DocState::Close, QVariant(), false}, {DocState::LaybO, QVariant(), false},
        {DocState::LaybC, QVariant(), false}, {DocState::PurcC, QVariant(), true},  {DocState::GRNC, QVariant(), true},
        {DocState::Close, QStringLiteral("20260105"), false},
    };
    QList<qlonglong> nrs;
    for (const Case &c : cases) {
        const qlonglong nr = document(c.state);
        RunSql(db, QStringLiteral("UPDATE invoice_db SET ShiftSet = ? WHERE Nr = ?"),
               {c.shiftSet.isValid() ? c.shiftSet : QVariant(QMetaType::fromType<QString>()), nr});
        nrs << nr;
    }
    EXPECT_EQ(MarkUnshiftedSalesEmpty(db), 4);
    EXPECT_EQ(MarkUnshiftedSalesEmpty(db), 0); // once is enough
    for (int i = 0; i < nrs.size(); ++i) {
        EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT ShiftSet IS NULL FROM invoice_db WHERE Nr = ?"), {nrs[i]}).toBool(),
                  cases[i].nullAfterwards)
            << cases[i].state.toStdString();
    }
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT ShiftSet FROM invoice_db WHERE Nr = ?"), {nrs.constLast()}).toString(),
              QStringLiteral("20260105"));
}

TEST_F(SaleDocumentsTest, FindingADocumentInTheLoadedList)
{
    document(DocState::Close, 11, 5);
    document(DocState::Close, 12, 0);
    document(DocState::Close, 11, 0);
    document(DocState::Close, 13, 2);
    document(DocState::Close, 4294967295LL, 0); // the column's last number, beyond a signed 32-bit one
    Dataset &list = s.dm->InvoiceTable;
    list.setSql(QStringLiteral("SELECT * FROM invoice_db ORDER BY Nr"));
    list.open();
    struct Case {
        const char *text;
        int branch;
        std::optional<int> row;
    } cases[] = {
        {"11", 0, 2},             // number and branch
        {"11", 5, 0},
        {"11", 9, 0},             // no such branch: the first with the number
        {" 12 ", 3, 1},
        {"14", 0, std::nullopt},  // not in the list
        {"", 0, std::nullopt},
        {"11 OR 1=1", 0, std::nullopt},
        {"4294967295", 0, 4},
        {"-1", 0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindDocumentRow(list, QString::fromLatin1(c.text), c.branch), c.row) << c.text << " " << c.branch;
}

} // namespace
