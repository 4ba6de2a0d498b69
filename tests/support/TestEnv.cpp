/*
 * Turns the environment the tests are started with into server addresses, a login, connections and
 * names. TestServers::get() finds its state file through MOSTREL_TEST_STATE, parses it with
 * ReadEnvFile() and keeps the result for the rest of the process. ConnectAdmin() takes the login
 * from there, so it throws too when that file gives no values.
 */
#include "TestEnv.h"

#include "core/Database.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

QHash<QString, QString> ReadEnvFile(const QString &path)
{
    QHash<QString, QString> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Splits at the first '=' only, so A=b=c gives A the value b=c; a line with no '=' (-1) or
        // no name (0) is skipped. A repeated name keeps its last value.
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return values;
}

const TestServers &TestServers::get()
{
    static const TestServers servers = [] {
        const auto state = ReadEnvFile(qEnvironmentVariable("MOSTREL_TEST_STATE"));
        if (state.isEmpty())
            throw std::runtime_error("the private test servers are not running (no MOSTREL_TEST_STATE file); "
                                     "run the tests through ctest");
        TestServers s;
        s.localHost = state.value(QStringLiteral("MOSTREL_TEST_LOCAL_HOST"));
        s.hqHost = state.value(QStringLiteral("MOSTREL_TEST_HQ_HOST"));
        s.adminUser = state.value(QStringLiteral("MOSTREL_TEST_ADMIN_USER"));
        QFile pw(state.value(QStringLiteral("MOSTREL_TEST_ADMIN_PASSWORD_FILE")));
        if (pw.open(QIODevice::ReadOnly))
            s.adminPassword = QString::fromUtf8(pw.readAll()).trimmed();
        return s;
    }();
    return servers;
}

QSqlDatabase ConnectAdmin(const QString &connectionName, const QString &host, const QString &database, int port,
                          SessionKind kind)
{
    const TestServers &s = TestServers::get();
    ConnectionParams p = BuildConnectionParams(host, database, s.adminUser, s.adminPassword);
    p.port = port;
    return OpenDatabase(connectionName, p, kind);
}

QString UniqueSchemaName(const QString &prefix)
{
    // The counter separates names within a process, the pid separates processes running at once:
    // prefix ts in process 812 gives t_ts_0_812, then t_ts_1_812.
    static QAtomicInt counter;
    return QStringLiteral("t_%1_%2_%3").arg(prefix).arg(counter.fetchAndAddRelaxed(1)).arg(QCoreApplication::applicationPid());
}

QString SourceDir()
{
    return qEnvironmentVariable("MOSTREL_SOURCE_DIR");
}

QString BinaryDir()
{
    return qEnvironmentVariable("MOSTREL_BINARY_DIR");
}
