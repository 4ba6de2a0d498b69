// Sale documents on the database without a window: the end-of-shift mark of new
// and older sales, and finding a document in the loaded list. (Which writes the
// stored state allows is tested with the rule, in the core's tests.)
#include "core/Database.h"
#include "core/Errors.h"
#include "pos/DocumentCodes.h"
#include "pos/Documents.h"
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
};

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
    // a row another till holds is skipped, never waited for, and marked at a later run
    QSqlDatabase other = s.schema.open(QStringLiteral("other till"));
    Transaction holding(other);
    RunSql(other, QStringLiteral("SELECT Nr FROM invoice_db WHERE Nr = ? FOR UPDATE"), {nrs[1]});
    EXPECT_EQ(MarkUnshiftedSalesEmpty(db), 3);
    EXPECT_TRUE(SqlValue(db, QStringLiteral("SELECT ShiftSet IS NULL FROM invoice_db WHERE Nr = ?"), {nrs[1]}).toBool());
    holding.rollback();
    EXPECT_EQ(MarkUnshiftedSalesEmpty(db), 1);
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
