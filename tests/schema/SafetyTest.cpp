/*
 * Checks how the installer behaves when it must stop, and that odd schema names can do no harm to
 * other databases. InstallDatabase throws an InstallError, whereas RunInstaller returns false and
 * speaks through a prompt; ScriptedPrompt records this in two lists, told and errors. The tests
 * look at both lists and then ask the server, over the fixture's administrator connection, what
 * was really created.
 */
#include "InstallFixture.h"
#include "SchemaShape.h"

#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "support/ScriptedPrompt.h"

#include <QFileInfo>

namespace {

// Gives UTF-8 text that GoogleTest can print in traces and failure messages.
std::string Str(const QString &s)
{
    return s.toStdString();
}

using SafetyTest = InstallFixture;

TEST_F(SafetyTest, ConnectionFailureShowsTheMessageAndCreatesNothing)
{
    const TestServers &s = TestServers::get();
    struct Case {
        const char *what;
        QString password;
        QString ip;
        // A piece of the underlying error that has to reach the user, beside the fixed sentence
        // that is the same for both cases.
        QString serverText;
    };
    // The second case relies on no server listening at that loopback address.
    const QList<Case> cases = {
        {"wrong password", s.adminPassword + QStringLiteral("x"), s.localHost, QStringLiteral("Access denied")},
        {"nothing listens", s.adminPassword, QStringLiteral("127.0.0.23"), QStringLiteral("127.0.0.23")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString schema = newSchema(QStringLiteral("noconn"));
        InstallRequest r = request(schema);
        r.password = c.password;
        r.ip = c.ip;
        ScriptedPrompt prompt;
        EXPECT_FALSE(RunInstaller(r, prompt));
        EXPECT_EQ(prompt.told, QStringList{QStringLiteral("Unable to connect to MySQL, make sure the detail is correct!")});
        ASSERT_EQ(prompt.errors.size(), 1);
        EXPECT_TRUE(prompt.errors[0].contains(c.serverText)) << Str(prompt.errors[0]);
        // The administrator connection has its own working login, so it can still look while the
        // installer's own connection fails.
        EXPECT_FALSE(schemaExists(schema));
        EXPECT_FALSE(QFileInfo::exists(settingsPath()));
    }
}

TEST_F(SafetyTest, ADatabaseOfThatNameMadeBySomeoneElseIsLeftAlone)
{
    // A database of that name exists but is not one of ours (no mark of the
    // installer, none of our tables): nothing is added to it.
    const QString schema = newSchema(QStringLiteral("taken"));
    // Made with plain SQL instead of CreateSchema, so that the database carries no trace of the
    // installer.
    RunSql(admin, QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(schema));
    RunSql(admin, QStringLiteral("CREATE TABLE %1.theirs (x INT)").arg(QuoteIdentifier(schema)));
    ScriptedPrompt prompt;
    EXPECT_FALSE(RunInstaller(request(schema), prompt));
    EXPECT_TRUE(prompt.told.isEmpty());
    ASSERT_EQ(prompt.errors.size(), 1);
    EXPECT_TRUE(prompt.errors[0].contains(QStringLiteral("was not made by this installer"))) << Str(prompt.errors[0]);
    // The count is still 1: only the table made above.
    EXPECT_EQ(SqlValue(admin, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"),
                       {schema}).toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(settingsPath()));
}

TEST_F(SafetyTest, StatementFailureIsReportedWithTheServersText)
{
    // One of our tables was made by hand without a column the first migration
    // needs to follow: that statement fails, and the run stops there.
    const QString schema = newSchema(QStringLiteral("broken"));
    RunSql(admin, QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(schema));
    // The name of this table is enough for the run to go ahead, unlike in the test before. It then
    // fails on the missing column, whose name must appear in the error.
    RunSql(admin, QStringLiteral("CREATE TABLE %1.invoice_db (Nr INT)").arg(QuoteIdentifier(schema)));
    ScriptedPrompt prompt;
    EXPECT_FALSE(RunInstaller(request(schema), prompt));
    EXPECT_TRUE(prompt.told.isEmpty());
    ASSERT_EQ(prompt.errors.size(), 1);
    EXPECT_TRUE(prompt.errors[0].contains(QStringLiteral("Premium"))) << Str(prompt.errors[0]);
}

// Quotes, backquotes, semicolons and blanks in a schema name are part of the name:
// each install makes exactly one database of that literal name and touches nothing else.
TEST_F(SafetyTest, HostileSchemaNamesAreTakenLiterally)
{
    // The bystander: a name that broke out of its quotes below would drop it.
    const QString victim = newSchema(QStringLiteral("victim"));
    RunSql(admin, QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(victim));
    RunSql(admin, QStringLiteral("CREATE TABLE ") + QuoteIdentifier(victim) + QStringLiteral(".keep (a INT)"));

    // The first three each try to close one kind of quote, and the fourth has both a doubled and a
    // single backquote. The others hold blanks, a semicolon and letters outside ASCII.
    const QStringList suffixes = {
        QStringLiteral("`; DROP DATABASE ") + victim + QStringLiteral("; --"),
        QStringLiteral("'; DROP DATABASE ") + victim + QStringLiteral("; --"),
        QStringLiteral("\"; DROP DATABASE ") + victim + QStringLiteral("; --"),
        QStringLiteral("``x` y"),
        QStringLiteral(" with blanks and ; semicolons"),
        QStringLiteral("ünïcödé_€"),
    };
    for (const QString &suffix : suffixes) {
        const QString name = newSchema(QStringLiteral("h")) + suffix;
        // newSchema noted the name without its suffix. The entry is replaced before the install,
        // so that TearDown drops the database actually made.
        schemas.last() = name;
        SCOPED_TRACE(Str(name));
        // A longer name would be refused for its length, and the case would say nothing about
        // quoting.
        ASSERT_LE(name.size(), 64);
        InstallDatabase(request(name));
        EXPECT_TRUE(schemaExists(name));
        // Twelve is the number of tables in ExpectedShape and has to change along with it.
        EXPECT_EQ(SqlValue(admin, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"),
                           {name}).toInt(), 12);
        // The name must also come back whole from the settings file, semicolons and quotes
        // included.
        EXPECT_EQ(Str(IniFile(settingsPath()).readString(Keys::LoginDataBase)), Str(name));
        EXPECT_TRUE(schemaExists(victim));
        // Otherwise the next name would start with the login keys of this one.
        QFile::remove(settingsPath());
    }
    EXPECT_EQ(SqlValue(admin, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"),
                       {victim}).toInt(), 1);

    // The longest name the server takes is accepted, in full.
    const QString longest = newSchema(QStringLiteral("max")).leftJustified(64, QChar(0x00e9));
    schemas.last() = longest;
    InstallDatabase(request(longest));
    EXPECT_TRUE(schemaExists(longest));
}

TEST_F(SafetyTest, NamesTheServerCannotTakeAreRefusedBeforeAnythingHappens)
{
    // Not taken from newSchema, as no database should come into being that would need dropping.
    const QString base = UniqueSchemaName(QStringLiteral("bad"));
    // One reason for refusal each: empty, a slash, a backslash, a dot, a trailing blank, 65
    // characters, a NUL, a line break that could add a line of its own to the settings file, a
    // character beyond U+FFFF, and a prefix that MySQL reserves for itself.
    const QStringList names = {
        QString(),
        base + QStringLiteral("/x"),
        base + QStringLiteral("\\x"),
        base + QStringLiteral(".x"),
        base + QStringLiteral(" "),
        base.leftJustified(65, QLatin1Char('x')),
        base + QChar(0) + QStringLiteral("x"),
        base + QStringLiteral("\nInvNo=9"),
        base + QString::fromUcs4(U"\U0001F600"),
        QStringLiteral("#mysql50#") + base,
    };
    for (const QString &name : names) {
        SCOPED_TRACE(Str(name));
        ScriptedPrompt prompt;
        try {
            InstallDatabase(request(name));
            ADD_FAILURE() << "accepted";
        } catch (const InstallError &e) {
            EXPECT_EQ(e.kind(), InstallError::Kind::SchemaName);
        }
        EXPECT_FALSE(RunInstaller(request(name), prompt));
        // A bad name is told to the user as something to correct, and the list of errors stays
        // empty.
        ASSERT_EQ(prompt.told.size(), 1);
        EXPECT_TRUE(prompt.told[0].startsWith(QStringLiteral("Enter a schema name"))
                    || prompt.told[0].startsWith(QStringLiteral("The schema name may")))
            << Str(prompt.told[0]);
        EXPECT_TRUE(prompt.errors.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(settingsPath()));
    }
    // Nothing was created under any spelling of these names.
    EXPECT_EQ(SqlValue(admin, QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE ?"),
                       {QStringLiteral("%") + base + QStringLiteral("%")}).toInt(), 0);
}

} // namespace
