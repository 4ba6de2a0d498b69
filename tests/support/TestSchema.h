#pragma once
// A fresh schema in the current shape for one test, made by the installer's own
// code (the migrations are the only way a schema is made) and dropped again.
//
//   TestSchema schema;                       // on the local test server
//   QSqlDatabase db = schema.open();         // administrator connection to it
//
// Declare it before the connections that use it (members and locals are destroyed
// in reverse order): its destructor closes the connections it opened and drops the
// schema. The first program user is the administrator login with the administrator
// password (TestServers::get().adminUser / adminPassword), rights 5.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestSchema {
public:
    // host: a test server's address; empty for the local one.
    explicit TestSchema(const QString &host = QString());
    ~TestSchema();
    TestSchema(const TestSchema &) = delete;
    TestSchema &operator=(const TestSchema &) = delete;

    const QString &name() const { return m_name; }
    const QString &host() const { return m_host; }
    // The vorpellPOS.ini the installer wrote (Login section), in a folder of this schema's own.
    QString settingsPath() const;
    QString folder() const { return m_folder.path(); }

    // Opens (or reopens) a connection as the administrator with this schema as the
    // default database; an empty name picks a fresh one. Closed by the destructor.
    QSqlDatabase open(const QString &connectionName = QString());

private:
    QString m_name;
    QString m_host;
    QTemporaryDir m_folder;
    QStringList m_connections;
};

// Points the protected-secret key at a temporary file for this process unless a
// test has already chosen one, so no test writes into the real home folder.
void UseTemporarySecretKey();
