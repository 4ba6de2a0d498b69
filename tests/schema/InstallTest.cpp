/*
 * Installs into a real test server and checks what is left behind: the tables, the one user, the
 * counters row and the settings file. Each installer test takes a schema name from the fixture,
 * calls InstallDatabase once or more, and reads the result back over the separate administrator
 * connection and from the file itself. The settings file lies in the fixture's temporary folder
 * and outlasts a single run, so a loop over cases has to remove it in between. The last test
 * covers the TestSchema helper instead, and puts the environment variable it changes back as it
 * was.
 */
#include "InstallFixture.h"
#include "SchemaShape.h"

#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "schema/SchemaName.h"
#include "schema/Tables.h"
#include "support/TestSchema.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

namespace {

// Comparisons go through UTF-8 std::string because GoogleTest prints that as readable text when
// they fail.
std::string Str(const QString &s)
{
    return s.toStdString();
}

using InstallTest = InstallFixture;

TEST_F(InstallTest, FirstRunMakesTheWholeSchemaSettingsUserAndCounters)
{
    const QString schema = newSchema(QStringLiteral("first"));
    const InstallOutcome outcome = InstallDatabase(request(schema));
    EXPECT_TRUE(outcome.created);
    // Number 4 is missing because a fresh schema gives it nothing to do. The old schemas in the
    // migration tests, whose Password column is narrowed to 45 characters, do report it.
    EXPECT_EQ(outcome.migrations, (QList<int>{1, 2, 3, 5, 6, 7, 8}));

    ExpectCurrentShape(admin, schema);

    // The Login section: exactly the four keys, the password protected.
    const TestServers &s = TestServers::get();
    // The raw text is read here rather than through IniFile, so that a key nobody asks for by name
    // is noticed too.
    const QString text = QString::fromUtf8(fileBytes(settingsPath()));
    QSet<QString> keys;
    bool inLogin = false;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('[')))
            inLogin = line.compare(QStringLiteral("[Login]"), Qt::CaseInsensitive) == 0;
        else if (inLogin)
            keys << line.section(QLatin1Char('='), 0, 0);
    }
    // Comparing sets fails on a missing key and on an extra one alike, while the order of the keys
    // in the file is left open.
    EXPECT_EQ(keys, (QSet<QString>{QStringLiteral("Username"), QStringLiteral("Password"),
                                   QStringLiteral("Database"), QStringLiteral("Ip")}));
    // The test account needs a password that is not empty, since contains() is true for an empty
    // text.
    EXPECT_FALSE(text.contains(s.adminPassword));
    const IniFile ini(settingsPath());
    EXPECT_EQ(Str(ini.readString(Keys::LoginUserName)), Str(s.adminUser));
    EXPECT_EQ(Str(ini.readString(Keys::LoginDataBase)), Str(schema));
    EXPECT_EQ(Str(ini.readString(Keys::LoginIp)), Str(s.localHost));
    EXPECT_EQ(Str(UnprotectSecret(ini.readString(Keys::LoginPassword))), Str(s.adminPassword));

    const Lines users = Rows(admin, QStringLiteral("SELECT UserName, Rights, Password FROM ")
                                        + QuoteIdentifier(schema) + QStringLiteral(".user_db"));
    // An assertion rather than an expectation, because users[0] is read next.
    ASSERT_EQ(users.size(), 1u);
    // Rows joins the columns with a bar, so the split gives back the name, the rights and the
    // stored password as items 0, 1 and 2.
    const QStringList user = QString::fromStdString(users[0]).split(QLatin1Char('|'));
    EXPECT_EQ(Str(user[0]), Str(s.adminUser));
    EXPECT_EQ(Str(user[1]), "5");
    EXPECT_TRUE(CheckPassword(s.adminPassword, user[2]));

    // Nr is 1 and both counters are 0, as there was no settings file to take starting numbers
    // from.
    EXPECT_EQ(Rows(admin, QStringLiteral("SELECT Nr, InvNo, PurchaseInvNo FROM ") + QuoteIdentifier(schema)
                              + QStringLiteral(".global_db")),
              Lines{"1|0|0"});
}

TEST_F(InstallTest, SecondRunChangesNothingAndWritesNoSettings)
{
    const QString schema = newSchema(QStringLiteral("again"));
    InstallDatabase(request(schema));
    // The comma join gives one line for each pair of a user and a counters row. With one row in
    // each table that is a single line, so a second user or a second counters row would lengthen
    // the list and break the equality.
    auto snapshot = [&] {
        const QString q = QuoteIdentifier(schema);
        return std::make_pair(ReadShape(admin, schema),
                              Rows(admin, QStringLiteral("SELECT u.Nr, u.UserName, u.Password, u.Rights, g.InvNo, "
                                                         "g.PurchaseInvNo FROM ") + q + QStringLiteral(".user_db u, ")
                                              + q + QStringLiteral(".global_db g")));
    };
    const auto before = snapshot();
    const QByteArray bytes = fileBytes(settingsPath());
    const QDateTime modified = QFileInfo(settingsPath()).lastModified();
    // fileBytes also returns nothing when the file cannot be opened, and two such readings would
    // compare as equal further down.
    ASSERT_FALSE(bytes.isEmpty());

    const InstallOutcome outcome = InstallDatabase(request(schema));
    EXPECT_FALSE(outcome.created);
    EXPECT_TRUE(outcome.migrations.isEmpty());
    EXPECT_TRUE(before == snapshot());
    EXPECT_EQ(fileBytes(settingsPath()), bytes); // a rewrite would differ: every protection uses a fresh nonce
    // The time can reveal a rewrite with the very same bytes, which the comparison of contents
    // cannot.
    EXPECT_EQ(QFileInfo(settingsPath()).lastModified(), modified);

    // Nor is a settings file made where none was.
    InstallRequest elsewhere = request(schema);
    elsewhere.settingsPath = folder.filePath(QStringLiteral("other/vorpellPOS.ini"));
    InstallDatabase(elsewhere);
    EXPECT_FALSE(QFileInfo::exists(elsewhere.settingsPath));
}

// What a run cut short leaves behind, and what the next run makes of it.
TEST_F(InstallTest, ARunCutShortIsFinishedByTheNextWithoutOverwritingWhatExists)
{
    const TestServers &s = TestServers::get();
    struct Case {
        const char *name;
        int tablesLeft;      // of the first shape, in creation order
        QByteArray settings; // the settings file as left
    };
    const QList<Case> cases = {
        {"after CREATE DATABASE", 0, ""},
        {"after four tables", 4, "[Invoice]\nInvNo=1500\n"},
        {"after the settings' first keys", 10, "[Invoice]\nInvNo=1500\n[Login]\nUsername=kept\nIp=10.9.9.9\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString schema = newSchema(QStringLiteral("cut"));
        CreateSchema(admin, schema);
        // mid(n) lists the tables from index n on, so the first n stay. With 4, the tables 0 to 3
        // are kept; with 0 every table goes and only the database is left.
        for (const TableDefinition &t : FirstShapeTables().mid(c.tablesLeft))
            RunSql(admin, QStringLiteral("DROP TABLE ") + QualifiedTable(schema, t.name));
        // The file of the case before must go first. An empty settings text then means that there
        // is no file at all, not an empty one.
        QFile::remove(settingsPath());
        if (!c.settings.isEmpty())
            writeFile(settingsPath(), c.settings);

        InstallDatabase(request(schema));
        ExpectCurrentShape(admin, schema);
        const Lines users = Rows(admin, QStringLiteral("SELECT UserName, Rights FROM ") + QualifiedTable(schema, QStringLiteral("user_db")));
        EXPECT_EQ(users, Lines{Str(s.adminUser) + "|5"});
        // What to expect is read off the case's own settings text: where it holds 1500, the
        // invoice counter must start there, giving 1|1500|0, otherwise 1|0|0.
        const bool seeded = c.settings.contains("1500");
        EXPECT_EQ(Rows(admin, QStringLiteral("SELECT Nr, InvNo, PurchaseInvNo FROM ") + QualifiedTable(schema, QStringLiteral("global_db"))),
                  Lines{seeded ? "1|1500|0" : "1|0|0"});
        const IniFile ini(settingsPath());
        // In the third case the user name and address already in the file must survive, while the
        // missing Database and Password are filled in beside them.
        const bool kept = c.settings.contains("kept");
        EXPECT_EQ(Str(ini.readString(Keys::LoginUserName)), kept ? "kept" : Str(s.adminUser));
        EXPECT_EQ(Str(ini.readString(Keys::LoginIp)), kept ? "10.9.9.9" : Str(s.localHost));
        EXPECT_EQ(Str(ini.readString(Keys::LoginDataBase)), Str(schema));
        EXPECT_EQ(Str(UnprotectSecret(ini.readString(Keys::LoginPassword))), Str(s.adminPassword));

        // Finished: a further run changes nothing.
        const QByteArray bytes = fileBytes(settingsPath());
        const InstallOutcome again = InstallDatabase(request(schema));
        EXPECT_TRUE(again.migrations.isEmpty());
        EXPECT_EQ(fileBytes(settingsPath()), bytes);
        EXPECT_EQ(Rows(admin, QStringLiteral("SELECT COUNT(*) FROM ") + QualifiedTable(schema, QStringLiteral("user_db"))), Lines{"1"});
    }
}

TEST_F(InstallTest, LongLoginsAndUnusableSettingsFilesAreRefusedBeforeAnythingIsMade)
{
    const QString schema = newSchema(QStringLiteral("refused"));
    InstallRequest longLogin = request(schema);
    // One character more than user_db.UserName, a varchar(45), can hold.
    longLogin.login = QString(46, QLatin1Char('a'));
    try {
        InstallDatabase(longLogin);
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test by itself.
        ADD_FAILURE() << "a 46-character login was taken";
    } catch (const InstallError &e) {
        EXPECT_EQ(e.kind(), InstallError::Kind::Login);
    }
    EXPECT_FALSE(schemaExists(schema));
    EXPECT_FALSE(QFileInfo::exists(settingsPath()));

    // A settings path that is a folder or a FIFO (which would block a reader) is
    // refused at once; the counters would otherwise start at 0.
    const QString fifo = folder.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {folder.path(), fifo}) {
        InstallRequest r = request(schema);
        r.settingsPath = path;
        try {
            InstallDatabase(r);
            ADD_FAILURE() << "installed with the settings file " << Str(path);
        } catch (const InstallError &e) {
            EXPECT_EQ(e.kind(), InstallError::Kind::Settings);
            EXPECT_TRUE(e.report().contains(QStringLiteral("is not a regular file"))) << Str(e.report());
        }
        EXPECT_FALSE(schemaExists(schema));
    }
}

TEST(TestSchemaHelper, GivesACurrentSchemaOfItsOwnAndDropsIt)
{
    // Whatever an earlier test chose, start from the default key place, moved into a
    // folder of this test's own: the helper must not leave a key there.
    QTemporaryDir home;
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // it was set is remembered separately to restore it exactly.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    SetSecretKeyPath(QString());
    // Asked for only after the variable has been changed, so that the default place is worked out
    // from the new folder.
    const QString defaultKey = SecretKeyPath();
    ASSERT_TRUE(defaultKey.startsWith(home.path()));

    // Declared outside the block because the schema is dropped when the helper goes out of scope,
    // and its name is still needed to look for it afterwards.
    QString name;
    {
        TestSchema schema;
        name = schema.name();
        // Declared after the helper and so destroyed before it: this handle is gone by the time
        // the helper cleans up.
        QSqlDatabase db = schema.open();
        EXPECT_EQ(Str(SqlValue(db, QStringLiteral("SELECT DATABASE()")).toString()), Str(name));
        ExpectCurrentShape(db, name);
        EXPECT_EQ(Str(IniFile(schema.settingsPath()).readString(Keys::LoginDataBase)), Str(name));
    }
    EXPECT_FALSE(QFileInfo::exists(defaultKey));
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", savedConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    {
        // The inner block ends the handle before the connection is closed by name, as Qt wants no
        // QSqlDatabase copy alive when a connection is removed.
        QSqlDatabase db = ConnectAdmin(QStringLiteral("after"), TestServers::get().localHost);
        EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"),
                           {name}).toInt(), 0);
    }
    CloseDatabase(QStringLiteral("after"));
}

} // namespace
