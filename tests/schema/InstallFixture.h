#pragma once
// A test of the installer: a folder of its own for the settings file and the
// secret key, an administrator connection to the local test server, and every
// schema the test names dropped at the end.

#include "core/Database.h"
#include "core/Passwords.h"
#include "schema/Installer.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class InstallFixture : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QSqlDatabase admin;
    QStringList schemas; // dropped in TearDown

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SetSecretKeyPath(folder.filePath(QStringLiteral("secret.key")));
        admin = ConnectAdmin(QStringLiteral("install_admin"), TestServers::get().localHost);
    }
    void TearDown() override
    {
        for (const QString &s : std::as_const(schemas))
            RunSql(admin, QStringLiteral("DROP DATABASE IF EXISTS ") + QuoteIdentifier(s));
        admin = QSqlDatabase();
        CloseDatabase(QStringLiteral("install_admin"));
    }

    // A schema name this test owns; dropped at the end.
    QString newSchema(const QString &prefix)
    {
        schemas << UniqueSchemaName(prefix);
        return schemas.constLast();
    }
    QString settingsPath() const { return folder.filePath(QStringLiteral("vorpellPOS.ini")); }
    InstallRequest request(const QString &schema) const
    {
        const TestServers &s = TestServers::get();
        return {s.adminUser, s.adminPassword, schema, s.localHost, settingsPath()};
    }
    bool schemaExists(const QString &schema)
    {
        return SqlValue(admin, QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"),
                        {schema}).toInt() == 1;
    }
    QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};
