/*
 * Puts a data module on a schema of its own and brings it up in steps: the constructor only points
 * it at the settings file, folder and schema name, connect() opens the administrator connection,
 * and login() checks a program user over it. addUser() and login() call connect() themselves, so a
 * test may start with either.
 */
#include "PosSession.h"

#include "TestEnv.h"

#include "core/Database.h"
#include "core/Login.h"
#include "core/Passwords.h"
#include "core/Registry.h"

#include <gtest/gtest.h>

PosSession::PosSession(const QString &host) : schema(host)
{
    SetRegistryFile(RegRoot::LocalMachine, folder.filePath(QStringLiteral("registry.ini")));
    dm = std::make_unique<TDataForm2>();
    dm->openSettings(schema.settingsPath());
    dm->StartFolder = folder.path();
    dm->DatabaseName = schema.name();
}

PosSession::~PosSession()
{
    // The data module goes while the registry file is still set; the schema member drops its
    // database only after this body.
    dm.reset();
    SetRegistryFile(RegRoot::LocalMachine, QString());
}

void PosSession::connect()
{
    if (dm->connected())
        return;
    const TestServers &s = TestServers::get();
    ConnectDatabase(*dm, s.adminUser, s.adminPassword, schema.host());
}

qlonglong PosSession::addUser(const QString &name, const QString &password, int rights)
{
    connect();
    RunSql(dm->database(), QStringLiteral("INSERT INTO user_db (UserName, Password, Rights) VALUES (?, ?, ?)"),
           {name, HashPassword(password), rights});
    // LAST_INSERT_ID() is kept per connection, so it must be read on the one that ran the INSERT.
    const qlonglong nr = SqlValue(dm->database(), QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    dm->User_db.requery();
    return nr;
}

void PosSession::login(const QString &name, const QString &password)
{
    connect();
    const Refusable<> r = UserLogin(*dm, name, password);
    ASSERT_TRUE(r) << name.toStdString() << ": " << r.refusal().toStdString();
}

void PosSession::loginAs(int rights)
{
    const QString name = QStringLiteral("level%1").arg(rights);
    connect();
    if (!dm->User_db.locate(QStringLiteral("UserName"), name))
        addUser(name, QStringLiteral("pw"), rights);
    login(name, QStringLiteral("pw"));
}
