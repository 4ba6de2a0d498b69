/*
 * Drives a running three-node cluster through a shell script and direct signals. get() reads the
 * node addresses and data folder from cluster.env; kill, restart and waitSynced then run
 * cluster.sh, while pause and resume signal the process whose number is in the node's pid file.
 * Node arguments count from 0 here, but the script and the folders count from 1, hence each node +
 * 1.
 */
#include "TestCluster.h"

#include "PrivateServer.h"
#include "TestEnv.h"

#include "core/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

const TestCluster &TestCluster::get()
{
    // If the lambda throws, the static stays uninitialised and the next get() reads the file
    // again.
    static const TestCluster cluster = [] {
        TestServers::get(); // the login
        TestCluster c;
        c.m_stateDir = QFileInfo(qEnvironmentVariable("MOSTREL_TEST_STATE")).absolutePath();
        const auto env = ReadEnvFile(c.m_stateDir + QStringLiteral("/cluster.env"));
        c.nodes = env.value(QStringLiteral("MOSTREL_TEST_CLUSTER_NODES")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        c.m_dataDir = env.value(QStringLiteral("MOSTREL_TEST_CLUSTER_DIR"));
        if (c.nodes.size() != 3 || c.m_dataDir.isEmpty())
            throw std::runtime_error("the test cluster is not running (no cluster.env beside the test servers' state); "
                                     "run the tests labelled cluster through ctest");
        return c;
    }();
    return cluster;
}

QString TestCluster::addressList(int first) const
{
    QStringList order;
    // With three nodes and first = 2 the indexes are 2, 3 % 3 = 0 and 4 % 3 = 1.
    for (qsizetype i = 0; i < nodes.size(); ++i)
        order << nodes.at((first + i) % nodes.size());
    return order.join(QLatin1Char(','));
}

bool TestCluster::script(const QStringList &args) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), QStringList{SourceDir() + QStringLiteral("/tests/support/cluster.sh")} + args);
    return p.waitForFinished(240000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

qint64 TestCluster::pid(int node) const
{
    QFile f(QStringLiteral("%1/n%2/mariadbd.pid").arg(m_dataDir).arg(node + 1));
    // 0 stands for no readable pid. Callers must refuse it, since kill() with 0 signals the
    // caller's whole process group.
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

void TestCluster::kill(int node) const
{
    ASSERT_TRUE(script({QStringLiteral("kill"), m_stateDir, QString::number(node + 1)})) << "node " << node + 1 << " was not killed";
}

void TestCluster::restart(int node) const
{
    ASSERT_TRUE(script({QStringLiteral("restart"), m_stateDir, QString::number(node + 1)}))
        << "node " << node + 1 << " did not rejoin the cluster";
}

void TestCluster::pause(int node) const
{
    PauseServerProcess(pid(node));
}

void TestCluster::resume(int node) const
{
    const qint64 p = pid(node);
    ASSERT_GT(p, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(p), SIGCONT), 0);
}

void TestCluster::waitSynced() const
{
    ASSERT_TRUE(script({QStringLiteral("wait-synced"), m_stateDir})) << "the cluster's nodes did not get synced";
}

QSqlDatabase ConnectNode(const QString &connectionName, int node, const QString &database)
{
    QSqlDatabase db = ConnectAdmin(connectionName, TestCluster::get().nodes.at(node), database);
    // Session scope: each new connection has to set this again for its reads to wait.
    RunSql(db, QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
    return db;
}
