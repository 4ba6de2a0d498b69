#include "InstallFixture.h"
#include "SchemaShape.h"

#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "support/TestSchema.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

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
    EXPECT_EQ(outcome.migrations, (QList<int>{1, 2, 3}));

    ExpectCurrentShape(admin, schema);

    // The Login section: exactly the four keys, the password protected.
    const TestServers &s = TestServers::get();
    const QString text = QString::fromUtf8(fileBytes(settingsPath()));
    QSet<QString> keys;
    bool inLogin = false;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('[')))
            inLogin = line.compare(QStringLiteral("[Login]"), Qt::CaseInsensitive) == 0;
        else if (inLogin)
            keys << line.section(QLatin1Char('='), 0, 0);
    }
    EXPECT_EQ(keys, (QSet<QString>{QStringLiteral("Username"), QStringLiteral("Password"),
                                   QStringLiteral("Database"), QStringLiteral("Ip")}));
    EXPECT_FALSE(text.contains(s.adminPassword));
    const IniFile ini(settingsPath());
    EXPECT_EQ(Str(ini.readString(Keys::LoginUserName)), Str(s.adminUser));
    EXPECT_EQ(Str(ini.readString(Keys::LoginDataBase)), Str(schema));
    EXPECT_EQ(Str(ini.readString(Keys::LoginIp)), Str(s.localHost));
    EXPECT_EQ(Str(UnprotectSecret(ini.readString(Keys::LoginPassword))), Str(s.adminPassword));

    const Lines users = Rows(admin, QStringLiteral("SELECT UserName, Rights, Password FROM ")
                                        + QuoteIdentifier(schema) + QStringLiteral(".user_db"));
    ASSERT_EQ(users.size(), 1u);
    const QStringList user = QString::fromStdString(users[0]).split(QLatin1Char('|'));
    EXPECT_EQ(Str(user[0]), Str(s.adminUser));
    EXPECT_EQ(Str(user[1]), "5");
    EXPECT_TRUE(CheckPassword(s.adminPassword, user[2]));

    EXPECT_EQ(Rows(admin, QStringLiteral("SELECT Nr, InvNo, PurchaseInvNo FROM ") + QuoteIdentifier(schema)
                              + QStringLiteral(".global_db")),
              Lines{"1|0|0"});
}

TEST_F(InstallTest, SecondRunChangesNothingAndWritesNoSettings)
{
    const QString schema = newSchema(QStringLiteral("again"));
    InstallDatabase(request(schema));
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
    ASSERT_FALSE(bytes.isEmpty());

    const InstallOutcome outcome = InstallDatabase(request(schema));
    EXPECT_FALSE(outcome.created);
    EXPECT_TRUE(outcome.migrations.isEmpty());
    EXPECT_TRUE(before == snapshot());
    EXPECT_EQ(fileBytes(settingsPath()), bytes); // a rewrite would differ: every protection uses a fresh nonce
    EXPECT_EQ(QFileInfo(settingsPath()).lastModified(), modified);

    // Nor is a settings file made where none was.
    InstallRequest elsewhere = request(schema);
    elsewhere.settingsPath = folder.filePath(QStringLiteral("other/vorpellPOS.ini"));
    InstallDatabase(elsewhere);
    EXPECT_FALSE(QFileInfo::exists(elsewhere.settingsPath));
}

TEST(TestSchemaHelper, GivesACurrentSchemaOfItsOwnAndDropsIt)
{
    // Whatever an earlier test chose, start from the default key place, moved into a
    // folder of this test's own: the helper must not leave a key there.
    QTemporaryDir home;
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    SetSecretKeyPath(QString());
    const QString defaultKey = SecretKeyPath();
    ASSERT_TRUE(defaultKey.startsWith(home.path()));

    QString name;
    {
        TestSchema schema;
        name = schema.name();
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
        QSqlDatabase db = ConnectAdmin(QStringLiteral("after"), TestServers::get().localHost);
        EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"),
                           {name}).toInt(), 0);
    }
    CloseDatabase(QStringLiteral("after"));
}

} // namespace
