#include "PrivateServer.h"

#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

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

namespace {

// Every thread of the process stopped. The stop is taken by one thread first and
// reaches the others from there: a busy machine can leave the server answering
// for a while after the signal was sent.
bool AllThreadsStopped(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return false;
    for (const QString &id : ids) {
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // a thread that ended meanwhile
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')'); // the name may hold blanks
        if (close < 0 || close + 2 >= line.size() || (line.at(close + 2) != 'T' && line.at(close + 2) != 't'))
            return false;
    }
    return true;
}

} // namespace

void PauseServerProcess(qint64 pid)
{
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    QElapsedTimer waited;
    waited.start();
    while (!AllThreadsStopped(pid)) {
        ASSERT_LT(waited.elapsed(), 10000) << "the test server did not stop";
        QThread::msleep(2);
    }
}

void PrivateServer::pause()
{
    PauseServerProcess(pid());
}

void PrivateServer::resume()
{
    const qint64 p = pid();
    ASSERT_GT(p, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(p), SIGCONT), 0);
}
