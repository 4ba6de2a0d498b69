/*
 * Creates a uniquely named schema by running the installer and drops it when the object goes. The
 * secret key path is settled before InstallDatabase() runs, and the settings file lies in the
 * object's temporary folder. open() notes each connection name so that the destructor can close
 * them before the drop.
 */
#include "TestSchema.h"

#include "TestEnv.h"
#include "core/Database.h"
#include "core/Passwords.h"
#include "schema/Installer.h"

#include <QAtomicInt>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

void DropSchema(const QString &host, const QString &name)
{
    const QString dropper = QStringLiteral("drop_") + name;
    try {
        QSqlDatabase db = ConnectAdmin(dropper, host);
        RunSql(db, QStringLiteral("DROP DATABASE IF EXISTS ") + QuoteIdentifier(name));
    } catch (const std::exception &e) {
        // Reported, not thrown: this runs from a destructor, where an escaping exception would end
        // the program, and from a catch block that still has to rethrow the first error.
        ADD_FAILURE() << "could not drop the test schema " << name.toStdString() << ": " << e.what();
    }
    CloseDatabase(dropper);
}

} // namespace

void UseTemporarySecretKey()
{
    // Static so that the key's folder lasts until the process ends, not just for one schema.
    static QTemporaryDir folder;
    const QString defaultPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/mostrel/secret.key");
    if (SecretKeyPath() == defaultPath)
        SetSecretKeyPath(folder.filePath(QStringLiteral("secret.key")));
}

TestSchema::TestSchema(const QString &host)
    : m_name(UniqueSchemaName(QStringLiteral("ts"))),
      m_host(host.isEmpty() ? TestServers::get().localHost : host)
{
    UseTemporarySecretKey();
    if (!m_folder.isValid())
        throw std::runtime_error("no temporary folder for the test schema");
    const TestServers &s = TestServers::get();
    try {
        InstallDatabase({s.adminUser, s.adminPassword, m_name, m_host, settingsPath()});
    } catch (...) {
        // An object whose constructor throws gets no destructor call, so the drop has to happen
        // here.
        DropSchema(m_host, m_name); // whatever the failed run left behind
        throw;
    }
}

TestSchema::~TestSchema()
{
    for (const QString &c : std::as_const(m_connections))
        CloseDatabase(c);
    DropSchema(m_host, m_name);
}

QString TestSchema::settingsPath() const
{
    return m_folder.filePath(QStringLiteral("vorpellPOS.ini"));
}

QSqlDatabase TestSchema::open(const QString &connectionName)
{
    static QAtomicInt counter;
    const QString name = connectionName.isEmpty()
        ? QStringLiteral("ts_%1_%2").arg(m_name).arg(counter.fetchAndAddRelaxed(1))
        : connectionName;
    if (!m_connections.contains(name))
        m_connections << name;
    return ConnectAdmin(name, m_host, m_name);
}
