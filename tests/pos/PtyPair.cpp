/*
 * Runs socat as a child process and opens both of its pseudo terminals without blocking. The
 * constructor must get through starting socat, waiting for the links and opening them before
 * take() can deliver anything; a descriptor still at -1 marks a step that failed. The destructor
 * closes the descriptors first and then ends socat, by force if it lingers.
 */
#include "PtyPair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

PtyPair::PtyPair(const QString &folder, const QString &name)
    : m_a(folder + QLatin1Char('/') + name + QStringLiteral("-a")),
      m_b(folder + QLatin1Char('/') + name + QStringLiteral("-b"))
{
    m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + m_a,
                                           QStringLiteral("pty,raw,echo=0,link=") + m_b});
    if (!m_socat.waitForStarted(5000)) {
        ADD_FAILURE() << "socat did not start: " << m_socat.errorString().toStdString();
        return;
    }
    QElapsedTimer t;
    t.start();
    // A started process has not necessarily made its links yet, so their appearance is awaited.
    // After ten seconds the opens below run anyway and report the failure.
    while (!(QFileInfo::exists(m_a) && QFileInfo::exists(m_b)) && t.elapsed() < 10000)
        QThread::msleep(20);
    m_holdFd = ::open(QFile::encodeName(m_a).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    m_readFd = ::open(QFile::encodeName(m_b).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (m_holdFd < 0 || m_readFd < 0)
        ADD_FAILURE() << "the pseudo terminals of socat cannot be opened";
}

PtyPair::~PtyPair()
{
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_holdFd >= 0)
        ::close(m_holdFd);
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.terminate();
        if (!m_socat.waitForFinished(3000)) {
            m_socat.kill();
            m_socat.waitForFinished(3000);
        }
    }
}

QByteArray PtyPair::take(int waitMs)
{
    QByteArray got;
    if (m_readFd < 0)
        return got;
    constexpr int kQuietMs = 300;
    QElapsedTimer t;
    t.start();
    for (;;) {
        // waitMs limits only the wait for the first byte. With 3000 and a byte after 1200 ms,
        // reading goes on until 300 ms pass in silence.
        const int timeout = got.isEmpty() ? static_cast<int>(waitMs - t.elapsed()) : kQuietMs;
        if (timeout <= 0)
            break;
        pollfd p{m_readFd, POLLIN, 0};
        if (::poll(&p, 1, timeout) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(m_readFd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    return got;
}
