#pragma once
// A test server of one test program's own, for fault tests that stop, pause or
// restart it: the shared servers stay up for the tests running beside it. It has
// the same administrator login as the shared ones (TestServers), and is stopped
// when the object goes.

#include <QString>

class PrivateServer {
public:
    // name: its folder beside the shared servers' data; host: a loopback address
    // of its own. Starting it takes a few seconds; a failure fails the test.
    PrivateServer(const QString &name, const QString &host);
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    const QString &host() const { return m_host; }
    bool running() const { return m_running; }

    // A clean shutdown and a start on the same data (every session is dropped).
    void restart();
    // SIGSTOP / SIGCONT: the server keeps its sessions but answers nothing.
    void pause();
    void resume();

private:
    bool script(const QStringList &args);
    qint64 pid() const;

    QString m_name;
    QString m_host;
    QString m_dir;
    bool m_running = false;
};

// SIGSTOP to a server process, returning once every thread of it has stopped (a
// busy machine can leave it answering for a while after the signal was sent).
void PauseServerProcess(qint64 pid);
