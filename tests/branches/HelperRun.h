#pragma once
// An exchange run (branches_exchange_helper) in a process of its own, its output
// followed line by line, for the fault tests that strike it: whether it has
// connected to the head office, the last progress it showed, and a SIGKILL.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>
#include <memory>

// An exchange run in a process of its own, its output followed line by line.
class HelperRun {
public:
    explicit HelperRun(std::unique_ptr<QProcess> p) : m_p(std::move(p)) {}

    bool connected = false;
    QStringList connections; // the head-office addresses it opened, in order
    QString caption; // of its last progress
    int done = 0;
    int total = 0;
    QString output;

    bool running() const { return m_p->state() != QProcess::NotRunning; }
    // Reads what it printed, waiting up to ms for more.
    void read(int ms)
    {
        if (running())
            m_p->waitForReadyRead(ms);
        take(m_p->readAll());
    }
    // Reads until pred holds (true) or the run ends or the time is up (false).
    bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 120000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            if (pred())
                return true;
            if (!running())
                break;
            read(3);
        }
        read(0);
        return pred();
    }
    // SIGKILL; false when it had ended already (a pid of 0 would name the test's own group).
    bool kill()
    {
        const qint64 pid = m_p->processId();
        if (!running() || pid <= 0)
            return false;
        ::kill(pid_t(pid), SIGKILL);
        m_p->waitForFinished(30000);
        return true;
    }
    // Waits for the run to end (true when it did within the time).
    bool waitEnd(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (running() && waited.elapsed() < timeoutMs)
            read(50);
        read(0);
        return !running();
    }
    bool finishedRun() const { return output.contains(QStringLiteral("\ndone")); }

private:
    void take(const QByteArray &bytes)
    {
        m_partial += bytes;
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_partial.left(end));
            m_partial.remove(0, end + 1);
            output += QLatin1Char('\n') + line;
            if (line.startsWith(QLatin1String("connected "))) {
                connected = true;
                connections << line.mid(10);
            }
            if (line.startsWith(QLatin1String("progress|"))) {
                const QStringList f = line.split(QLatin1Char('|'));
                caption = f.value(1);
                done = f.value(2).toInt();
                total = f.value(3).toInt();
            }
        }
    }

    std::unique_ptr<QProcess> m_p;
    QByteArray m_partial;
};
