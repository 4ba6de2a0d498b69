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

void WriteLoginSettings(IniFile &settings, const InstallRequest &r)
{
    settings.writeString(Keys::LoginUserName, r.login);
    settings.writeString(Keys::LoginPassword, ProtectSecret(r.password));
    settings.writeString(Keys::LoginDataBase, r.schema);
    settings.writeString(Keys::LoginIp, r.ip);
}

void AddFirstUser(const QSqlDatabase &db, const InstallRequest &r)
{
    RunSql(db, QStringLiteral("INSERT INTO ") + QualifiedTable(r.schema, QStringLiteral("user_db"))
                   + QStringLiteral(" (`UserName`, `Password`, `Rights`) VALUES (?, ?, 5)"),
           {r.login, HashPassword(r.password)});
}

InstallOutcome InstallOn(const QSqlDatabase &db, const InstallRequest &r)
{
    InstallOutcome outcome;
    IniFile settings(r.settingsPath);
    if (!SchemaExists(db, r.schema)) {
        CreateSchema(db, r.schema);
        WriteLoginSettings(settings, r);
        AddFirstUser(db, r);
        outcome.created = true;
    }
    outcome.migrations = RunMigrations(db, r.schema, settings);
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

    ConnectionGuard connection(NextConnectionName());
    QSqlDatabase db;
    try {
        db = OpenDatabase(connection.name(), BuildConnectionParams(request.ip, QStringLiteral("information_schema"),
                                                                   request.login, request.password));
    } catch (const DatabaseError &e) {
        throw InstallError(InstallError::Kind::Connect, kConnectFailedMessage, e.message());
    }
    try {
        return InstallOn(db, request);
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
