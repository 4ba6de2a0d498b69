#pragma once
// What the test command hands to the tests: the private servers and their login.

#include "core/Database.h"
#include "support/QtPrinters.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>

struct TestServers {
    QString localHost;
    QString hqHost;
    QString adminUser;
    QString adminPassword;

    // Read from the state file the test command wrote; fails the test when the
    // servers are not running.
    static const TestServers &get();
};

// The NAME=value lines of a state file the test support's scripts wrote (empty
// when there is no such file).
QHash<QString, QString> ReadEnvFile(const QString &path);

// A connection as the administrator to one of the servers.
QSqlDatabase ConnectAdmin(const QString &connectionName, const QString &host,
                          const QString &database = QString(), int port = 3306,
                          SessionKind kind = SessionKind::Till);

// A schema name no other test of this run uses ("t_<prefix>_<n>_<pid>").
QString UniqueSchemaName(const QString &prefix);

// The source and build folders (for fixtures and built programs).
QString SourceDir();
QString BinaryDir();
