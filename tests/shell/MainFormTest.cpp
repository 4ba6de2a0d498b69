/*
 * Drives the main window from start-up to exit against a live MySQL schema: the database login
 * box, the user login, the rights check behind the launchers, log out and the closing question.
 * The fixture's start() builds the window over the session's data module and settings file and
 * swaps the screens behind the launchers for recorders, so a test clicks, then compares `opened`
 * with the texts gathered in `boxes`. Settings that decide which box comes first must be written
 * before start(), while a user need only exist before typeLogin() is called for it.
 */
#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/Registry.h"
#include "shell/MainFrm.h"
#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class MainFormTest : public ::testing::Test {
protected:
    PosSession s;
    DeskPrompt prompt;
    MessageBoxes boxes;
    ExtractList extract;
    // Declared after the session, prompt and extract list it is built on, so C++ destroys the
    // window before them.
    std::unique_ptr<TMainForm> form;
    QStringList opened; // screens the launchers reached, with their mode

    // WriteOnly truncates, so the text replaces the whole settings file, including the login the
    // installer left there. Call it before start(), which hands the file to the window. A failed
    // ASSERT here leaves this helper but not the calling test.
    void writeSettings(const QByteArray &text)
    {
        QFile f(s.settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    TMainForm &start()
    {
        form = std::make_unique<TMainForm>(*s.dm, prompt, extract, s.settingsPath());
        prompt.setParent(form.get());
        // The recorder stores the bare caption when a screen is opened without a mode and
        // caption:mode otherwise, so a lay-buy opened with MAIN is kept as "Lay Buy:MAIN". A
        // launcher that refuses leaves no entry.
        for (const QString &a : {QStringLiteral("Point of Sale"), QStringLiteral("Lay Buy"), QStringLiteral("Stock Admin"),
                                 QStringLiteral("Branch Admin"), QStringLiteral("Various Lists or Runs"),
                                 QStringLiteral("Purchase Inv"), QStringLiteral("Setup")})
            form->setOpener(a, [this, a](const QString &mode) { opened << (mode.isEmpty() ? a : a + QLatin1Char(':') + mode); });
        form->show();
        // Some tests expect start-up to end the program. Such a window does not become active, so
        // waiting for it would run into the timeout and fail the test.
        if (!form->terminated()) {
            form->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        }
        return *form;
    }
    // Submits with Return in the password field instead of clicking a button. The field is emptied
    // first because a refused password stays in it, and the new one goes in key by key.
    void typeLogin(const QString &name, const QString &password)
    {
        form->ULoginEdit->setText(name);
        form->UPasswordEdit->clear();
        QTest::keyClicks(form->UPasswordEdit, password);
        QTest::keyClick(form->UPasswordEdit, Qt::Key_Return);
    }
    QString registry(const char *name)
    {
        return RegReadValue(RegRoot::LocalMachine, QStringLiteral("\\Software\\VorpellPOS"), QString::fromLatin1(name)).toString();
    }
};

TEST_F(MainFormTest, EmptyLoginStartsWithTheDatabaseBox)
{
    // With a database but no user name in the settings there is no login to try, so the window
    // stops at the database box instead of connecting by itself.
    writeSettings("[Login]\nDatabase=" + s.schema.name().toUtf8() + "\n");
    TMainForm &f = start();
    EXPECT_TRUE(f.Login->isVisible());
    EXPECT_FALSE(f.UserLogin->isVisible());
    EXPECT_EQ(f.statusUser(), QStringLiteral("Logged Out"));
    EXPECT_TRUE(f.windowTitle().endsWith(QStringLiteral(" Point of Sale: Version 1.0.0")));

    // Database login with "Create User": the login name becomes an administrator.
    const TestServers &srv = TestServers::get();
    // MySQL accounts belong to the server, not to a schema, so the name is built from the test
    // schema's name to keep it apart from accounts made for other schemas.
    const QString clerk = QStringLiteral("clerk_") + s.schema.name();
    {
        QSqlDatabase admin = s.schema.open();
        // The host part is an address with its netmask: it admits a client from any 127.x.x.x
        // address, whichever loopback address the connection comes from.
        RunSql(admin, QStringLiteral("CREATE USER '%1'@'127.0.0.0/255.0.0.0' IDENTIFIED BY 'Cl3rk;pw'").arg(clerk));
        RunSql(admin, QStringLiteral("GRANT ALL ON %1.* TO '%2'@'127.0.0.0/255.0.0.0'").arg(QuoteIdentifier(s.schema.name()), clerk));
    }
    f.LoginEdit->setText(clerk);
    f.PasswordEdit->setText(QStringLiteral("Cl3rk;pw"));
    f.IpEdit->setText(srv.localHost);
    f.CheckBox1->setChecked(true);
    QTest::mouseClick(f.Button8, Qt::LeftButton);
    EXPECT_TRUE(boxes.told().isEmpty()) << boxes.told().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(f.Login->isVisible());
    EXPECT_TRUE(f.UserLogin->isVisible());
    EXPECT_EQ(s.settings().readString(Keys::LoginUserName), clerk);
    // What reaches the settings must differ from the typed password, so it is not kept there as
    // plain text.
    EXPECT_NE(s.settings().readString(Keys::LoginPassword), QStringLiteral("Cl3rk;pw"));
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT Rights FROM user_db WHERE UserName = ?"), {clerk}).toInt(), 5);
    typeLogin(clerk, QStringLiteral("Cl3rk;pw"));
    EXPECT_EQ(f.statusUser(), clerk + QStringLiteral(" Logged In"));
    QTest::mouseClick(f.launcher(QStringLiteral("Log Out")), Qt::LeftButton);

    // A second "Create User" with a name that exists adds nothing.
    const int users = SqlValue(s.dm->database(), QStringLiteral("SELECT COUNT(*) FROM user_db")).toInt();
    // The database box is hidden by now, so the handler is called directly instead of through a
    // mouse click. The test has left the name and the ticked box as they were, which makes this
    // the same request again.
    f.Button8Click();
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT COUNT(*) FROM user_db")).toInt(), users);
    // Dropping the schema would not remove the account, so it is dropped by hand.
    RunSql(s.schema.open(), QStringLiteral("DROP USER '%1'@'127.0.0.0/255.0.0.0'").arg(clerk));
}

// A remembered user name makes the window connect during start(). With no server reachable at that
// address there is one message and the program ends, without offering the database box.
TEST_F(MainFormTest, RememberedLoginWithUnreachableServerEndsTheProgram)
{
    writeSettings("[Login]\nUsername=someone\nIp=127.0.0.23\nDatabase=" + s.schema.name().toUtf8() + "\n");
    TMainForm &f = start();
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Unable to connect to MySQL Server, make sure the Database exist")});
    EXPECT_TRUE(f.terminated());
}

// Only a failed connection is told as one: a schema the program cannot use and a
// refused "Create User" say what failed, with the server's words after them.
TEST_F(MainFormTest, StartUpAndLoginMessagesSayWhatFailed)
{
    // The installer remembered the login; the schema lost a table since.
    RunSql(s.schema.open(), QStringLiteral("DROP TABLE global_db"));
    TMainForm &f = start();
    // ASSERT rather than EXPECT, because the next lines index the list and must not run on an
    // empty one.
    ASSERT_EQ(boxes.told().size(), 1);
    EXPECT_TRUE(boxes.told()[0].startsWith(QStringLiteral("Connected, but the database \"") + s.schema.name()
                                            + QStringLiteral("\" cannot be used by this version of the program")))
        << boxes.told()[0].toStdString();
    ASSERT_EQ(boxes.errors().size(), 1);
    // The program's own sentence is collected in told() and the server's words in errors(); the
    // latter must name the table that was dropped.
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("global_db"))) << boxes.errors()[0].toStdString();
    EXPECT_TRUE(f.terminated());
}

TEST_F(MainFormTest, ARefusedCreateUserIsNotToldAsAFailedConnection)
{
    writeSettings("[Login]\nDatabase=" + s.schema.name().toUtf8() + "\n");
    TMainForm &f = start();
    // A database login longer than a program user's name can be.
    const QString longName = QStringLiteral("l%1_%2").arg(QString(40, QLatin1Char('o'))).arg(QCoreApplication::applicationPid());
    {
        // The name is 42 characters plus the process id, so 46 for process 4321. The id keeps test
        // processes running side by side from creating the same account.
        QSqlDatabase admin = s.schema.open();
        RunSql(admin, QStringLiteral("CREATE USER '%1'@'127.0.0.0/255.0.0.0' IDENTIFIED BY 'Lng;pw'").arg(longName));
        RunSql(admin, QStringLiteral("GRANT ALL ON %1.* TO '%2'@'127.0.0.0/255.0.0.0'").arg(QuoteIdentifier(s.schema.name()), longName));
    }
    f.LoginEdit->setText(longName);
    f.PasswordEdit->setText(QStringLiteral("Lng;pw"));
    f.IpEdit->setText(TestServers::get().localHost);
    f.CheckBox1->setChecked(true);
    QTest::mouseClick(f.Button8, Qt::LeftButton);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Connected, but the user \"%1\" could not be added.").arg(longName)});
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("Data too long"))) << boxes.errors()[0].toStdString();
    EXPECT_TRUE(f.Login->isVisible());
    // Matching on the first letter also finds a row whose name was cut short to fit. It would
    // count "level5" as well, so this test must not log in through loginAs().
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT COUNT(*) FROM user_db WHERE UserName LIKE 'l%'")).toInt(), 0);
    RunSql(s.schema.open(), QStringLiteral("DROP USER '%1'@'127.0.0.0/255.0.0.0'").arg(longName));
}

TEST_F(MainFormTest, FailedDatabaseLoginIsRememberedAndKeepsTheBox)
{
    writeSettings("[Login]\nDatabase=" + s.schema.name().toUtf8() + "\n");
    TMainForm &f = start();
    f.LoginEdit->setText(QStringLiteral("nobody"));
    f.PasswordEdit->setText(QStringLiteral("x"));
    f.IpEdit->setText(TestServers::get().localHost);
    QTest::mouseClick(f.Button8, Qt::LeftButton);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Unable to connect to MySQL, make sure the Database exists")});
    EXPECT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(f.Login->isVisible());
    // The name is kept in the settings although the server refused it.
    EXPECT_EQ(s.settings().readString(Keys::LoginUserName), QStringLiteral("nobody"));
}

TEST_F(MainFormTest, UserLoginIsExactAndLogOutRefusesEveryLauncher)
{
    s.addUser(QStringLiteral("Anna"), QStringLiteral("secret"), 5);
    TMainForm &f = start(); // the installer's settings remember the administrator login
    ASSERT_TRUE(f.UserLogin->isVisible());
    // Differs from the stored "Anna" in case alone and must fail on the name; the next try has the
    // right name and fails on the password. The two messages are therefore expected in that order.
    typeLogin(QStringLiteral("anna"), QStringLiteral("secret"));
    typeLogin(QStringLiteral("Anna"), QStringLiteral("wrong"));
    EXPECT_EQ(boxes.told(), (QStringList{QStringLiteral("User Name not correct!"), QStringLiteral("Password not Correct!")}));
    // The refused password stays in the field but selected, so typing replaces it.
    EXPECT_EQ(f.UPasswordEdit->selectedText(), QStringLiteral("wrong"));
    EXPECT_EQ(s.dm->LoginRights, 0);
    typeLogin(QStringLiteral("Anna"), QStringLiteral("secret"));
    EXPECT_EQ(f.statusUser(), QStringLiteral("Anna Logged In"));
    EXPECT_EQ(registry("LastLogin"), QStringLiteral("Anna"));
    EXPECT_EQ(registry("LoggedIn"), QStringLiteral("Anna"));
    EXPECT_EQ(s.settings().readString(Keys::LoginULogin), QStringLiteral("Anna"));
    EXPECT_EQ(s.dm->LoginRights, 5);

    QTest::mouseClick(f.launcher(QStringLiteral("Log Out")), Qt::LeftButton);
    EXPECT_EQ(f.statusUser(), QStringLiteral("Logged Out"));
    EXPECT_EQ(registry("LoggedIn"), QString());
    EXPECT_EQ(f.ULoginEdit->text(), QStringLiteral("Anna"));
    EXPECT_TRUE(f.UserLogin->isVisible());
    boxes.clear();
    for (const QString &l : {QStringLiteral("Point of Sale"), QStringLiteral("Purchase Invoices"), QStringLiteral("Stock Admin")})
        QTest::mouseClick(f.launcher(l), Qt::LeftButton);
    // Texts are compared letter for letter: Purchase Invoices answers with a differently spelled
    // message from the other two.
    EXPECT_EQ(boxes.told(), (QStringList{QStringLiteral("You don't have permision to go in here!"),
                                          QStringLiteral("You don't have permission to go in here!"),
                                          QStringLiteral("You don't have permision to go in here!")}));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MainFormTest, LaunchersAdmitByLevel)
{
    // Lay-buys are off by default and their launcher is then disabled, which would swallow the
    // clicks below.
    s.settings().writeBool(Keys::LayBuyEnable, true);
    TMainForm &f = start();
    struct Case {
        const char *launcher;
        int minimum;
        const char *opens;
    } cases[] = {{"Point of Sale", 3, "Point of Sale"}, {"Lay Buy", 3, "Lay Buy:MAIN"},
                 {"Various Lists or Runs", 3, "Various Lists or Runs"}, {"Stock Admin", 4, "Stock Admin"},
                 {"Branch Admin", 4, "Branch Admin"}};
    // Levels 3 to 5 fall on both sides of the minimum of 4. Level 3 opens the first three cases
    // and gets one message each for Stock Admin and Branch Admin; levels 4 and 5 open all five.
    for (int level : {3, 4, 5}) {
        s.addUser(QStringLiteral("u%1").arg(level), QStringLiteral("pw"), level);
        typeLogin(QStringLiteral("u%1").arg(level), QStringLiteral("pw"));
        for (const Case &c : cases) {
            opened.clear();
            boxes.clear();
            QTest::mouseClick(f.launcher(QString::fromLatin1(c.launcher)), Qt::LeftButton);
            const bool admitted = level >= c.minimum;
            EXPECT_EQ(opened, admitted ? QStringList{QString::fromLatin1(c.opens)} : QStringList()) << c.launcher << level;
            EXPECT_EQ(boxes.told().size(), admitted ? 0 : 1) << c.launcher << level;
        }
        // the purchase panel (4) and the setup window (5, message B)
        opened.clear();
        boxes.clear();
        QTest::mouseClick(f.launcher(QStringLiteral("Purchase Invoices")), Qt::LeftButton);
        EXPECT_EQ(f.PurchasePanel->isVisibleTo(&f), level >= 4);
        // click() works on a button that is not on show, so at level 3, where the panel stayed
        // closed, this checks that the button itself opens nothing.
        f.RequisitionsButton->click();
        form->findChild<QAction *>(QStringLiteral("Setup"))->trigger();
        QStringList expected;
        if (level >= 4)
            expected << QStringLiteral("Purchase Inv:hqrecq");
        if (level >= 5)
            expected << QStringLiteral("Setup");
        EXPECT_EQ(opened, expected) << level;
        if (level < 5) {
            EXPECT_EQ(boxes.told().constLast(), QStringLiteral("You don't have permission to go in here!"));
        }
        // The launcher toggles the panel. Left open after level 4, it would be closed by level 5's
        // first click and the visibility check above would fail.
        if (f.PurchasePanel->isVisibleTo(&f))
            QTest::mouseClick(f.launcher(QStringLiteral("Purchase Invoices")), Qt::LeftButton);
        EXPECT_EQ(s.dm->UserRights(), level); // the setup's reopening left the user row in place
        QTest::mouseClick(f.launcher(QStringLiteral("Log Out")), Qt::LeftButton);
    }
}

TEST_F(MainFormTest, BranchWorkstationShowsTheRequisitionPanel)
{
    s.settings().writeString(Keys::BranchNo, QStringLiteral("3"));
    TMainForm &f = start();
    // The launcher is still looked up by its usual caption; on a branch only its tool tip and the
    // panel's buttons read differently.
    EXPECT_EQ(f.launcher(QStringLiteral("Purchase Invoices"))->toolTip(), QStringLiteral("Stock Requisitions"));
    EXPECT_EQ(f.PurchaseInvButton->text(), QStringLiteral("Stock Recq."));
    EXPECT_EQ(f.RequisitionsButton->text(), QStringLiteral("GRN"));
    EXPECT_FALSE(f.OrdersButton->isEnabled());
    EXPECT_FALSE(f.launcher(QStringLiteral("Lay Buy"))->isEnabled()); // lay-buys are off by default
    s.loginAs(4);
    f.RequisitionsButton->click();
    // The button that passes "hqrecq" where no branch number is set passes "GRN" here.
    EXPECT_EQ(opened, QStringList{QStringLiteral("Purchase Inv:GRN")});
}

TEST_F(MainFormTest, ExitAsksAndClearsLoggedIn)
{
    s.addUser(QStringLiteral("Anna"), QStringLiteral("secret"), 3);
    TMainForm &f = start();
    typeLogin(QStringLiteral("Anna"), QStringLiteral("secret"));
    // The answer is set before the click because the question is put while the click is being
    // handled. A no must leave both the window and the registry entry untouched.
    boxes.answer(false);
    QTest::mouseClick(f.launcher(QStringLiteral("Exit Program")), Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(registry("LoggedIn"), QStringLiteral("Anna"));
    boxes.answer(true);
    QTest::mouseClick(f.launcher(QStringLiteral("Exit Program")), Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(boxes.asked(), QStringList(2, QStringLiteral("Close the Application?")));
    EXPECT_EQ(registry("LoggedIn"), QString());
    // Leaving the program also closes the user dataset.
    EXPECT_FALSE(s.dm->User_db.isActive());
}

} // namespace

namespace {

TEST_F(MainFormTest, ReadableAtTenTwentyFourByRowsOfSevenSixtyEight)
{
    s.addUser(QStringLiteral("Anna"), QStringLiteral("secret"), 5);
    TMainForm &f = start();
    // A maximised window would not keep the size set on the next line.
    f.setWindowState(Qt::WindowNoState);
    f.resize(1024, 768);
    typeLogin(QStringLiteral("Anna"), QStringLiteral("secret"));
    QTest::mouseClick(f.launcher(QStringLiteral("Purchase Invoices")), Qt::LeftButton);
    const QRect window = f.rect();
    // Starts at -1 so that a first launcher standing at x = 0 still counts as further right.
    int x = -1;
    for (const QString &caption : TMainForm::kLaunchers) {
        QToolButton *b = f.launcher(caption);
        EXPECT_EQ(b->size(), QSize(41, 41)) << caption.toStdString();
        // A button's own position is relative to its parent, so it is mapped to the window before
        // the two rectangles are compared.
        const QRect r(b->mapTo(&f, QPoint(0, 0)), b->size());
        EXPECT_TRUE(window.contains(r)) << caption.toStdString();
        EXPECT_GT(r.x(), x) << "launchers run left to right in their order";
        x = r.x();
        EXPECT_EQ(b->toolTip(), caption);
    }
    EXPECT_EQ(f.statusServer(), TestServers::get().localHost);
    const QString dir = BinaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // Leaves a picture for people to look at, taken with the purchase panel opened; the test
    // itself checks only that it could be saved.
    EXPECT_TRUE(f.grab().save(dir + QStringLiteral("/main-window.png")));
}

} // namespace
