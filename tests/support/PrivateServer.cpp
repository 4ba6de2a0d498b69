#include "PrivateServer.h"

#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

PrivateServer::PrivateServer(const QString &name, const QString &host)
    : m_name(name), m_host(host),
      m_dir(QFileInfo(qEnvironmentVariable("MOSTREL_TEST_STATE")).absolutePath())
{
    TestServers::get(); // the shared servers (and so the login) must be there
    m_running = script({QStringLiteral("start-server"), m_dir, m_name, m_host});
    if (!m_running)
        ADD_FAILURE() << "the private test server " << name.toStdString() << " did not start";
}

PrivateServer::~PrivateServer()
{
    script({QStringLiteral("stop-server"), m_dir, m_name});
}

bool PrivateServer::script(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), QStringList{SourceDir() + QStringLiteral("/tests/support/testdb.sh")} + args);
    return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

qint64 PrivateServer::pid() const
{
    QFile f(m_dir + QLatin1Char('/') + m_name + QStringLiteral("/mariadbd.pid"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

void PrivateServer::restart()
{
    m_running = script({QStringLiteral("restart-server"), m_dir, m_name, m_host});
    ASSERT_TRUE(m_running) << "the private test server did not start again";
}

void PrivateServer::pause()
{
    const qint64 p = pid();
    ASSERT_GT(p, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(p), SIGSTOP), 0);
}

void PrivateServer::resume()
{
    const qint64 p = pid();
    ASSERT_GT(p, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(p), SIGCONT), 0);
}
