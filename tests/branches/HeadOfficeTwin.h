#pragma once
// The head office of a window test's branch: the schema of the branch's name on
// the head-office test server, installed by the installer's own code, as a
// branch's login reaches it; dropped again at the end.

#include "core/Database.h"
#include "schema/Installer.h"
#include "support/TestEnv.h"

#include <QSqlDatabase>
#include <QTemporaryDir>

class HeadOfficeTwin {
public:
    QSqlDatabase db;

    HeadOfficeTwin(const QString &schema, const QString &connectionName) : m_schema(schema), m_connection(connectionName)
    {
        const TestServers &srv = TestServers::get();
        InstallDatabase({srv.adminUser, srv.adminPassword, schema, srv.hqHost, m_folder.filePath(QStringLiteral("vorpellPOS.ini"))});
        db = ConnectAdmin(connectionName, srv.hqHost, schema);
    }
    ~HeadOfficeTwin()
    {
        db = QSqlDatabase();
        const QString dropper = m_connection + QStringLiteral("_drop");
        {
            QSqlDatabase h = ConnectAdmin(dropper, TestServers::get().hqHost);
            RunSql(h, QStringLiteral("DROP DATABASE ") + QuoteIdentifier(m_schema));
        }
        CloseDatabase(dropper);
        CloseDatabase(m_connection);
    }
    HeadOfficeTwin(const HeadOfficeTwin &) = delete;
    HeadOfficeTwin &operator=(const HeadOfficeTwin &) = delete;

private:
    QString m_schema;
    QString m_connection;
    QTemporaryDir m_folder;
};
