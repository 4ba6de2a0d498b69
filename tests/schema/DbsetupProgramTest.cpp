/*
 * Checks the installer both as a separate program, with arguments and a password on standard
 * input, and as a window driven inside the test process. Results are read back through an admin
 * connection to the server and from the settings file in a temporary folder. To read a stored
 * password, the test process must first point its key path at the key that install used. Schema
 * names are noted as they are handed out, and the fixture drops those schemas at the end.
 */
#include "DbsetupRun.h"
#include "SchemaShape.h"

#include "core/Database.h"
#include "core/IniFile.h"
#include "core/Passwords.h"
#include "core/SettingsKeys.h"
#include "schema/ui/InstallFrm.h"
#include "support/ScriptedPrompt.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

std::string Str(const QString &s)
{
    return s.toStdString();
}

class DbsetupTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QSqlDatabase admin;
    QStringList schemas;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        admin = ConnectAdmin(QStringLiteral("dbsetup_admin"), TestServers::get().localHost);
    }
    void TearDown() override
    {
        for (const QString &s : std::as_const(schemas))
            RunSql(admin, QStringLiteral("DROP DATABASE IF EXISTS ") + QuoteIdentifier(s));
        // The handle is let go first, because Qt wants no QSqlDatabase object left on a connection
        // that is being removed.
        admin = QSqlDatabase();
        CloseDatabase(QStringLiteral("dbsetup_admin"));
    }
    // Makes up a name and notes it for TearDown, but creates nothing on the server. As the name is
    // noted before an install starts, a schema left half made by a failed test is dropped too.
    QString newSchema(const QString &prefix)
    {
        schemas << UniqueSchemaName(prefix);
        return schemas.constLast();
    }
    bool schemaExists(const QString &schema)
    {
        return SqlValue(admin, QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"),
                        {schema}).toInt() == 1;
    }
};

// Three runs: a good install, one with a wrong password in a folder of its own, and the help text.
// The good run is silent on both outputs and is judged by the schema and the settings; the failed
// one must leave neither behind.
TEST_F(DbsetupTest, UnattendedInstallTakesThePasswordFromStandardInput)
{
    const TestServers &s = TestServers::get();
    const QString schema = newSchema(QStringLiteral("cli"));
    const QString work = folder.filePath(QStringLiteral("ok"));
    QDir().mkpath(work);
    const ProgramRun ok = RunDbsetup(work, {QStringLiteral("--unattended"), QStringLiteral("--login"), s.adminUser,
                                     QStringLiteral("--ip"), s.localHost, QStringLiteral("--schema"), schema},
                              s.adminPassword.toUtf8() + "\n");
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.isEmpty());
    EXPECT_TRUE(ok.err.isEmpty());
    ExpectCurrentShape(admin, schema);
    const IniFile ini(work + QStringLiteral("/vorpellPOS.ini"));
    EXPECT_EQ(Str(ini.readString(Keys::LoginDataBase)), Str(schema));
    // RunDbsetup puts the program's configuration folder under work/config, so the key lies there.
    // The test process must use the same key to read the password back.
    SetSecretKeyPath(work + QStringLiteral("/config/mostrel/secret.key"));
    EXPECT_EQ(Str(UnprotectSecret(ini.readString(Keys::LoginPassword))), Str(s.adminPassword));

    // A failure prints the installer's message and the server's text, and exits 1.
    const QString other = newSchema(QStringLiteral("cli"));
    const QString failWork = folder.filePath(QStringLiteral("fail"));
    QDir().mkpath(failWork);
    const ProgramRun bad = RunDbsetup(failWork, {QStringLiteral("--unattended"), QStringLiteral("--login"), s.adminUser,
                                          QStringLiteral("--ip"), s.localHost, QStringLiteral("--schema"), other},
                               "wrong\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_TRUE(bad.err.startsWith("Unable to connect to MySQL, make sure the detail is correct!\n")) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains("Access denied")) << bad.err.toStdString();
    EXPECT_FALSE(schemaExists(other));
    EXPECT_FALSE(QFileInfo::exists(failWork + QStringLiteral("/vorpellPOS.ini")));

    const ProgramRun help = RunDbsetup(failWork, {QStringLiteral("--help")}, {});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--unattended") && help.out.contains("standard input")) << help.out.toStdString();
}

// dbsetup killed (SIGKILL) at random points of an install, then run again: the
// second run finishes what the first left, or says it failed; it never reports
// success with a table, the counters row, the settings or the first user missing.
TEST_F(DbsetupTest, KilledAtRandomPointsTheNextRunFinishesTheInstall)
{
    const TestServers &s = TestServers::get();
    const QStringList args = {QStringLiteral("--unattended"), QStringLiteral("--login"), s.adminUser,
                              QStringLiteral("--ip"), s.localHost, QStringLiteral("--schema")};
    const QByteArray password = s.adminPassword.toUtf8() + "\n";

    // How long a whole install takes here: the kills are spread over it.
    QElapsedTimer clock;
    clock.start();
    const QString timed = newSchema(QStringLiteral("kill"));
    const QString timedWork = folder.filePath(QStringLiteral("timed"));
    QDir().mkpath(timedWork);
    ASSERT_EQ(RunDbsetup(timedWork, args + QStringList{timed}, password).exitCode, 0);
    // The time covers starting the program as well as the install. The floor of 50 ms keeps the
    // range of kill times from shrinking to nothing.
    const int span = static_cast<int>(std::max<qint64>(clock.elapsed(), 50));

    constexpr int kKills = 12;
    int killedMidway = 0;
    for (int i = 0; i < kKills; ++i) {
        const QString schema = newSchema(QStringLiteral("kill"));
        const QString work = folder.filePath(QStringLiteral("k%1").arg(i));
        QDir().mkpath(work);
        // bounded(n) gives 0 to n - 1. With a span of 1200 ms the first round draws from 0 to 100
        // ms and the last from 0 to 1200, so early moments are hit more often than late ones.
        const int at = QRandomGenerator::global()->bounded(span * (i + 1) / kKills + 1);
        SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(at) + " ms");
        // RunDbsetup waits for the end, so the program is started by hand here. The configuration
        // folder is the one RunDbsetup uses for the same work folder, so the second run finds the
        // key and settings the first may have left.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), work + QStringLiteral("/config"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work);
        p.start(BinaryDir() + QStringLiteral("/src/app/dbsetup"), args + QStringList{schema});
        ASSERT_TRUE(p.waitForStarted(10000));
        p.write(password);
        p.closeWriteChannel();
        // A program still running when the time is up is killed. The wait after the kill lets the
        // process be gone before the next run works on the same schema and folder.
        if (!p.waitForFinished(at)) {
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            p.waitForFinished(10000);
            ++killedMidway;
        } else {
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
        // Whatever was left, the next run completes it.
        const ProgramRun again = RunDbsetup(work, args + QStringList{schema}, password);
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        ExpectCurrentShape(admin, schema);
        const QString q = QuoteIdentifier(schema);
        const Lines users = Rows(admin, QStringLiteral("SELECT UserName, Rights, Password FROM ") + q + QStringLiteral(".user_db"));
        // Exactly one user: the second run must not add another beside one the first run left.
        ASSERT_EQ(users.size(), 1u);
        EXPECT_TRUE(QString::fromStdString(users[0]).startsWith(s.adminUser + QStringLiteral("|5|")));
        // Taking the section from field 2 gives all the rest of the line, so the stored password
        // comes out whole even with a | in it. In root|5|abc that is abc.
        EXPECT_TRUE(CheckPassword(s.adminPassword, QString::fromStdString(users[0]).section(QLatin1Char('|'), 2)));
        EXPECT_EQ(Rows(admin, QStringLiteral("SELECT Nr, InvNo, PurchaseInvNo FROM ") + q + QStringLiteral(".global_db")),
                  Lines{"1|0|0"});
        const IniFile ini(work + QStringLiteral("/vorpellPOS.ini"));
        EXPECT_EQ(Str(ini.readString(Keys::LoginUserName)), Str(s.adminUser));
        EXPECT_EQ(Str(ini.readString(Keys::LoginDataBase)), Str(schema));
        EXPECT_EQ(Str(ini.readString(Keys::LoginIp)), Str(s.localHost));
        SetSecretKeyPath(work + QStringLiteral("/config/mostrel/secret.key"));
        EXPECT_EQ(Str(UnprotectSecret(ini.readString(Keys::LoginPassword))), Str(s.adminPassword));
    }
    // At least 6 of the 12 runs must have been cut off; with fewer, the loop would mostly have
    // tested plain repeat installs.
    EXPECT_GE(killedMidway, kKills / 2); // most kills did land inside an install
}

// A login longer than a user name can hold is refused before anything is made.
TEST_F(DbsetupTest, TooLongALoginIsRefusedBeforeAnythingIsMade)
{
    const TestServers &s = TestServers::get();
    const QString schema = newSchema(QStringLiteral("long"));
    // 50 letters against the limit of 45, with the right password and address, so the length is
    // the one thing to refuse.
    const ProgramRun r = RunDbsetup(folder.path(), {QStringLiteral("--unattended"), QStringLiteral("--login"),
                                                    QString(50, QLatin1Char('a')), QStringLiteral("--ip"), s.localHost,
                                                    QStringLiteral("--schema"), schema},
                                    s.adminPassword.toUtf8() + "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("The login may be at most 45 characters long")) << r.err.toStdString();
    EXPECT_FALSE(schemaExists(schema));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("vorpellPOS.ini"))));
}

// The window, driven through its controls: a wrong password first, then the right one.
TEST_F(DbsetupTest, WindowInstallsIntoTheCurrentFolder)
{
    const TestServers &s = TestServers::get();
    const QString schema = newSchema(QStringLiteral("win"));
    // The install runs inside the test process here, so the key path set now is also the one that
    // reads the stored password back at the end.
    SetSecretKeyPath(folder.filePath(QStringLiteral("secret.key")));
    const QString savedCurrent = QDir::currentPath();
    // The window's install writes the settings file to the current folder, so the test moves into
    // its own and goes back once the form is gone.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));

    ScriptedPrompt prompt;
    {
        TInstallForm form(prompt);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(Str(form.windowTitle()), "Database Install");
        const QPoint centre = form.screen()->availableGeometry().center();
        // manhattanLength adds the distances on both axes: 2 and 2 pixels pass, 3 and 2 do not.
        EXPECT_LE((form.frameGeometry().center() - centre).manhattanLength(), 4);

        struct Control {
            const char *name;
            const char *caption;
            QString text;
        };
        for (const Control &c : {Control{"login", "My SQL root User name:", QStringLiteral("root")},
                                 Control{"Password", "My SQL root Password:", QString()},
                                 Control{"Schema", "Schema name:", QStringLiteral("vorpell")},
                                 Control{"Ip", "Ip:", QStringLiteral("localhost")}}) {
            auto *edit = form.findChild<QLineEdit *>(QString::fromLatin1(c.name));
            ASSERT_NE(edit, nullptr) << c.name;
            EXPECT_EQ(Str(edit->text()), Str(c.text));
            QString caption;
            // The caption is found through the label's buddy, which also checks that label and
            // field belong together. Without such a label it stays empty and the comparison fails.
            for (QLabel *label : form.findChildren<QLabel *>())
                if (label->buddy() == edit)
                    caption = label->text();
            EXPECT_EQ(Str(caption), c.caption);
        }
        auto *install = form.findChild<QPushButton *>(QStringLiteral("Button1"));
        auto *close = form.findChild<QPushButton *>(QStringLiteral("Button2"));
        ASSERT_TRUE(install && close);
        EXPECT_EQ(Str(install->text()), "Install Database");
        EXPECT_EQ(Str(close->text()), "Close");

        // Login, Schema and Ip start filled, so the old text is selected and deleted before the
        // new one is typed.
        auto retype = [](QLineEdit *edit, const QString &text) {
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, text);
        };
        retype(form.login, s.adminUser);
        retype(form.Password, QStringLiteral("wrong"));
        EXPECT_EQ(Str(form.Password->displayText()), "*****");
        retype(form.Schema, schema);
        retype(form.Ip, s.localHost);
        // mouseClick returns after the click has been handled, so the outcome can be read at once.
        QTest::mouseClick(install, Qt::LeftButton);
        EXPECT_EQ(prompt.told, QStringList{QStringLiteral("Unable to connect to MySQL, make sure the detail is correct!")});
        EXPECT_EQ(prompt.errors.size(), 1);
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(schemaExists(schema));

        // Just the password is typed again; the install can work only if the form kept the other
        // three fields after the failure.
        retype(form.Password, s.adminPassword);
        QTest::mouseClick(install, Qt::LeftButton);
        EXPECT_FALSE(form.isVisible()); // closed: the sign of success
        // prompt is not reset between the attempts, so the count includes what the failed one
        // showed.
        EXPECT_EQ(prompt.shown.size(), 2);
    }
    ASSERT_TRUE(QDir::setCurrent(savedCurrent));
    ExpectCurrentShape(admin, schema);
    const IniFile ini(folder.filePath(QStringLiteral("vorpellPOS.ini")));
    EXPECT_EQ(Str(ini.readString(Keys::LoginDataBase)), Str(schema));
    EXPECT_EQ(Str(ini.readString(Keys::LoginIp)), Str(s.localHost));
    EXPECT_EQ(Str(UnprotectSecret(ini.readString(Keys::LoginPassword))), Str(s.adminPassword));

    // "Close" closes without doing anything.
    TInstallForm again(prompt);
    again.show();
    QTest::mouseClick(again.Button2, Qt::LeftButton);
    EXPECT_FALSE(again.isVisible());
    // Still 2 from before, so closing showed nothing.
    EXPECT_EQ(prompt.shown.size(), 2);
}

} // namespace
