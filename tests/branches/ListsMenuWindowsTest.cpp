// The lists window's menus "Extra Runs" and "One Time Fixes" as a manager uses
// them on an X server: the menu opened and the item clicked with the mouse, the
// program's own boxes answered, the progress window watched, and the databases
// read afterwards. The head office is the schema of the same name on the
// head-office test server.
#include "HeadOfficeTwin.h"

#include "branches/ui/HqCheckRuns.h"
#include "branches/ui/ListsMnu.h"
#include "core/DataFrm.h"
#include "core/DataFrm2.h"
#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ExtractList.h"
#include "core/SettingsKeys.h"
#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"
#include "support/ProgressWatch.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kNoRights = QStringLiteral("You don't have permision to go in here!");
const QString kRemoveOpen = QStringLiteral("Remove all open Invoices");
const QString kRemoveQuestion = QStringLiteral("Are you sure you want to DELETE all open Invoices! (NOT REVERSABLE)");
const QString kCompare = QStringLiteral("Compare Invoice's to HQ");
constexpr int kBranch = 3;

class ListsMenuWindowsTest : public ::testing::Test {
protected:
    PosSession s;
    HeadOfficeTwin headOffice{s.schema.name(), QStringLiteral("lists_hq")};
    QSqlDatabase &hq = headOffice.db;
    TDataForm hqModule;
    DeskPrompt prompt;
    ExtractList faults;
    QTemporaryDir folder;
    std::unique_ptr<TListsMenu> menu;

    void SetUp() override
    {
        s.loginAs(5);
        s.settings().writeString(Keys::HQAddress, TestServers::get().hqHost);
        s.settings().writeString(Keys::BranchNo, QString::number(kBranch));
        open();
    }
    void TearDown() override { menu.reset(); }
    // The window as the launcher opens it, afresh.
    void open()
    {
        menu.reset();
        menu = std::make_unique<TListsMenu>(*s.dm, prompt);
        const ListsMenuLinks links = HeadOfficeChecks(*s.dm, hqModule, prompt, faults);
        for (auto it = links.constBegin(); it != links.constEnd(); ++it)
            menu->setOpener(it.key(), it.value());
        prompt.setParent(menu.get());
        menu->show();
        menu->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(menu.get()));
    }

    QSqlDatabase branch() { return s.dm->database(); }
    static QString text(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
    {
        return SqlValue(db, sql, values).toString();
    }

    // Opens the menu holding the item with a click on the menu bar, clicks the
    // item; returns what the progress window showed meanwhile.
    QStringList choose(const QString &caption)
    {
        QAction *item = menu->menuItem(caption);
        EXPECT_TRUE(item && item->isEnabled()) << caption.toStdString();
        QMenu *popup = menu->ExtraRuns1->actions().contains(item) ? menu->ExtraRuns1 : menu->OneTimeFixes1;
        QTest::mouseClick(menu->MainMenu1, Qt::LeftButton, {}, menu->MainMenu1->actionGeometry(popup->menuAction()).center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
        ProgressWatch watch;
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(item).center());
        EXPECT_TRUE(WaitForDesk());
        return watch.shown;
    }

    qlonglong addDocument(int invNo, const QString &state, int lines, const QVariant &syncHq = {})
    {
        const qlonglong nr = RunSql(branch(), QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, InvTotal, BranchNo, ClientName, InvDate, SyncHQ) "
                                                             "VALUES (?, ?, '10.00', ?, 'Cash', ?, ?)"),
                                    {invNo, state, kBranch, TodayCode(), syncHq})
                                 .lastInsertId().toLongLong();
        for (int i = 0; i < lines; ++i)
            RunSql(branch(), QStringLiteral("INSERT INTO invoiceitem_db (LinkID, LMStockNo, Qty) VALUES (?, 'K1', '1.00')"), {nr});
        return nr;
    }
    QString documents()
    {
        return text(branch(), QStringLiteral("SELECT GROUP_CONCAT(CONCAT(InvNo, ':', InvClose, ':', "
                                             "(SELECT COUNT(*) FROM invoiceitem_db l WHERE l.LinkID = d.Nr)) ORDER BY Nr) FROM invoice_db d"));
    }
};

} // namespace

// Below rights 5 every item is refused with the same box and nothing else; No
// to the question does nothing; Yes runs with its progress.
TEST_F(ListsMenuWindowsTest, RemovingOpenInvoicesNeedsRightsFiveAndAYes)
{
    addDocument(1, QStringLiteral("Open"), 2);
    addDocument(2, QStringLiteral("Close"), 1);
    addDocument(3, QStringLiteral("Open"), 1);
    const QString before = QStringLiteral("1:Open:2,2:Close:1,3:Open:1");
    ASSERT_EQ(documents(), before);

    struct Case {
        const char *name;
        int rights;
        QString item;
        bool yes;
        QStringList boxes;
    };
    const QList<Case> refused{
        {"rights 4, a repair run", 4, kRemoveOpen, true, {kNoRights}},
        {"rights 4, a check", 4, kCompare, true, {kNoRights}},
        {"rights 4, a one time fix", 4, QStringLiteral("Special Lay Buy Fix"), true, {kNoRights}},
        {"No to the question", 5, kRemoveOpen, false, {kRemoveQuestion}},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        s.loginAs(c.rights);
        MessageBoxes boxes;
        if (c.boxes.contains(kRemoveQuestion))
            boxes.answer(c.yes);
        EXPECT_TRUE(choose(c.item).isEmpty());
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_TRUE(boxes.idle());
        EXPECT_EQ(documents(), before);
        EXPECT_FALSE(hqModule.connected());
    }

    MessageBoxes boxes;
    boxes.answer(true);
    EXPECT_EQ(choose(kRemoveOpen), QStringList{QStringLiteral("Processing!!:2 / 2")});
    EXPECT_EQ(boxes.texts(), QStringList{kRemoveQuestion});
    EXPECT_TRUE(boxes.idle());
    EXPECT_EQ(documents(), QStringLiteral("2:Close:1"));
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")), QStringLiteral("1"));
}

// Without a head office address the head-office buttons are off, the checks
// stay in the menu; the comparison reaches the head office the program's way
// and its fault list goes to the file chosen in the save dialog.
TEST_F(ListsMenuWindowsTest, TheComparisonSavesItsFaultListFromTheMenu)
{
    s.settings().writeString(Keys::HQAddress, QString());
    open();
    EXPECT_FALSE(menu->button(QStringLiteral("Stock from HQ"))->isEnabled());
    EXPECT_FALSE(menu->button(QStringLiteral("Send Transactions to HQ"))->isEnabled());
    EXPECT_TRUE(menu->menuItem(kCompare)->isEnabled());
    EXPECT_TRUE(menu->menuItem(QStringLiteral("Fix Stock at HQ"))->isEnabled());

    s.settings().writeString(Keys::HQAddress, TestServers::get().hqHost);
    const qlonglong held = addDocument(501, QStringLiteral("Close"), 2, TodayCode());
    addDocument(502, QStringLiteral("Close"), 1, TodayCode()); // never reached the head office
    addDocument(503, QStringLiteral("Close"), 1);              // not sent: not looked for
    const qlonglong copy = RunSql(hq, QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, BranchNo, SourceBranch, SourceNr) VALUES (501, 'Close', ?, ?, ?)"),
                                  {kBranch, kBranch, held})
                               .lastInsertId().toLongLong();
    RunSql(hq, QStringLiteral("INSERT INTO invoiceitem_db (LinkID, LMStockNo, Qty) VALUES (?, 'K1', '1.00'), (?, 'K1', '1.00')"), {copy, copy});

    const QString path = folder.filePath(QStringLiteral("FaultsHQInv.csv"));
    MessageBoxes boxes;
    boxes.chooseFile(path);
    choose(kCompare);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.idle());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("\"Inv No\",\"Description\"\n502,\"Invoice not at HQ marked as send!\"\n"));
    EXPECT_TRUE(faults.lines().isEmpty());
    EXPECT_FALSE(hqModule.connected());
}

// A one time fix from the second menu: after its question, completed lay-buys
// carry the date of their last payment.
TEST_F(ListsMenuWindowsTest, TheLayBuyDateFixRunsFromTheOneTimeFixes)
{
    const qlonglong layBuy = addDocument(601, QStringLiteral("LaybC"), 1);
    RunSql(branch(), QStringLiteral("INSERT INTO trans_db (Description, Ammount, Date, LinkID, PaymentType, BranchNo) "
                                    "VALUES ('Payment', '5.00', 20250303, 601, 'Cash', ?)"),
           {kBranch});
    MessageBoxes boxes;
    boxes.answer(true);
    EXPECT_EQ(choose(QStringLiteral("Special Lay Buy Fix")), QStringList{QStringLiteral("Processing!!:1 / 1")});
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.idle());
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT InvDate FROM invoice_db WHERE Nr = ?"), {layBuy}), QStringLiteral("20250303"));
}
