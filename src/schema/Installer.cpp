#include "Installer.h"

#include "Migrations.h"
#include "SchemaName.h"
#include "Tables.h"
#include "core/Database.h"
#include "core/IniFile.h"
#include "core/Passwords.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"

#include <QAtomicInt>
#include <QDir>

namespace {

QString JoinTexts(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + QLatin1Char('\n') + b;
}

// Closes the installer's connection however the run ends.
class ConnectionGuard {
public:
    explicit ConnectionGuard(QString name) : m_name(std::move(name)) {}
    ~ConnectionGuard() { CloseDatabase(m_name); }
    ConnectionGuard(const ConnectionGuard &) = delete;
    ConnectionGuard &operator=(const ConnectionGuard &) = delete;
    const QString &name() const { return m_name; }

private:
    QString m_name;
};

QString NextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("dbsetup_%1").arg(counter.fetchAndAddRelaxed(1));
}

bool HasKey(const IniFile &settings, const SettingKey &k)
{
    return settings.hasKey(QString::fromLatin1(k.section), QString::fromLatin1(k.key));
}

// The Login section's keys that are not there yet; a value already written stays.
void WriteMissingLoginSettings(IniFile &settings, const InstallRequest &r)
{
    if (!HasKey(settings, Keys::LoginUserName))
        settings.writeString(Keys::LoginUserName, r.login);
    if (!HasKey(settings, Keys::LoginPassword))
        settings.writeString(Keys::LoginPassword, ProtectSecret(r.password));
    if (!HasKey(settings, Keys::LoginDataBase))
        settings.writeString(Keys::LoginDataBase, r.schema);
    if (!HasKey(settings, Keys::LoginIp))
        settings.writeString(Keys::LoginIp, r.ip);
}

int UserCount(const QSqlDatabase &db, const QString &schema)
{
    return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM ") + QualifiedTable(schema, QStringLiteral("user_db"))).toInt();
}

// What a finished install has and this one lacks (empty when nothing).
QStringList MissingParts(const QSqlDatabase &db, const InstallRequest &r, const IniFile &settings, bool settingsDue)
{
    QStringList missing;
    QList<TableDefinition> tables = FirstShapeTables();
    tables << CountersTable() << TransferTakenTable();
    for (const TableDefinition &t : tables)
        if (!TableExists(db, r.schema, t.name))
            missing << QStringLiteral("the table %1").arg(t.name);
    if (!missing.isEmpty())
        return missing;
    if (SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM ") + QualifiedTable(r.schema, QStringLiteral("global_db"))
                         + QStringLiteral(" WHERE `Nr` = 1")).toInt() == 0)
        missing << QStringLiteral("the counters row");
    if (UserCount(db, r.schema) == 0)
        missing << QStringLiteral("the first user");
    if (settingsDue)
        for (const SettingKey *k : {&Keys::LoginUserName, &Keys::LoginPassword, &Keys::LoginDataBase, &Keys::LoginIp})
            if (!HasKey(settings, *k))
                missing << QStringLiteral("%1/%2 in the settings file").arg(QString::fromLatin1(k->section), QString::fromLatin1(k->key));
    return missing;
}

void AddFirstUser(const QSqlDatabase &db, const InstallRequest &r)
{
    RunSql(db, QStringLiteral("INSERT INTO ") + QualifiedTable(r.schema, QStringLiteral("user_db"))
                   + QStringLiteral(" (`UserName`, `Password`, `Rights`) VALUES (?, ?, 5)"),
           {r.login, HashPassword(r.password)});
}

// Every step checks its own effect first, so a run that was cut short at any point
// is finished by the next: missing tables, the counters row, and for an install
// that never got as far as its first user the settings file's Login section and
// that user. What exists is never overwritten.
InstallOutcome InstallOn(const QSqlDatabase &db, const InstallRequest &r, IniFile &settings)
{
    InstallOutcome outcome;
    if (!SchemaExists(db, r.schema))
        outcome.created = true;
    else if (!IsOurSchema(db, r.schema))
        throw InstallError(InstallError::Kind::Statement, QString(),
                           QStringLiteral("A database named \"%1\" exists but was not made by this installer and holds "
                                          "none of the program's tables; nothing was changed.").arg(r.schema));
    CreateSchema(db, r.schema);
    outcome.migrations = RunMigrations(db, r.schema, settings);
    // The settings come before the user: a run cut short between the two is
    // still seen as unfinished (no user) by the next.
    const bool firstUserDue = UserCount(db, r.schema) == 0;
    if (firstUserDue) {
        WriteMissingLoginSettings(settings, r);
        AddFirstUser(db, r);
    }
    const QStringList missing = MissingParts(db, r, settings, firstUserDue);
    if (!missing.isEmpty())
        throw InstallError(InstallError::Kind::Statement, QString(),
                           QStringLiteral("The install is not complete; missing: %1.").arg(missing.join(QStringLiteral(", "))));
    return outcome;
}

} // namespace

InstallError::InstallError(Kind kind, const QString &notice, const QString &report)
    : MostrelError(JoinTexts(notice, report)), m_kind(kind), m_notice(notice), m_report(report)
{
}

QString DefaultSettingsPath()
{
    return QDir::currentPath() + QStringLiteral("/vorpellPOS.ini");
}

InstallOutcome InstallDatabase(const InstallRequest &request)
{
    const QString problem = SchemaNameProblem(request.schema);
    if (!problem.isEmpty())
        throw InstallError(InstallError::Kind::SchemaName, problem, QString());
    if (request.login.size() > kUserNameWidth)
        throw InstallError(InstallError::Kind::Login,
                           QStringLiteral("The login may be at most %1 characters long: it also becomes the name of "
                                          "the first user.").arg(kUserNameWidth),
                           QString());
    // A settings file that cannot be read would seed the counters with 0 and lose
    // its other lines at the first write: refused before anything is made.
    IniFile settings(request.settingsPath);
    try {
        settings.checkUsable();
    } catch (const FileError &e) {
        throw InstallError(InstallError::Kind::Settings, QString(), e.message());
    }

    ConnectionGuard connection(NextConnectionName());
    QSqlDatabase db;
    try {
        // Schema changes on a big table may take longer than a till waits.
        db = OpenDatabase(connection.name(),
                          BuildConnectionParams(request.ip, QStringLiteral("information_schema"), request.login,
                                                request.password),
                          SessionKind::Maintenance);
    } catch (const DatabaseError &e) {
        throw InstallError(InstallError::Kind::Connect, kConnectFailedMessage, e.message());
    }
    try {
        return InstallOn(db, request, settings);
    } catch (const InstallError &) {
        throw;
    } catch (const DatabaseError &e) {
        throw InstallError(InstallError::Kind::Statement, QString(), e.message());
    } catch (const MostrelError &e) { // the settings file or the key file could not be written
        throw InstallError(InstallError::Kind::Settings, QString(), e.message());
    }
}

void ReportInstallError(const InstallError &error, Prompt &prompt)
{
    if (!error.notice().isEmpty())
        prompt.tell(error.notice());
    if (!error.report().isEmpty())
        prompt.error(error.report());
}

bool RunInstaller(const InstallRequest &request, Prompt &prompt)
{
    try {
        InstallDatabase(request);
        return true;
    } catch (const InstallError &e) {
        ReportInstallError(e, prompt);
        return false;
    }
}
