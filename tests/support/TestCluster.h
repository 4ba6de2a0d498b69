#pragma once
// The three-node cluster of the tests labelled "cluster" (tests/support/cluster.sh),
// started once by CTest for all of them (fixture "cluster"), with the test
// servers' administrator login. Tests that stop a node start it again before
// they end, so the next finds all three synced.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class TestCluster {
public:
    // Fails the test (throws) when the cluster is not running.
    static const TestCluster &get();

    QStringList nodes; // the nodes' addresses, n1 first

    // The head-office address list that names node `first` (0-based) first and
    // the others after it in turn: "127.0.0.42,127.0.0.43,127.0.0.41".
    QString addressList(int first = 0) const;

    // SIGKILL; start again on its data and wait until it has rejoined (synced);
    // SIGSTOP (returns once the node has stopped) and SIGCONT. A failure fails the test.
    void kill(int node) const;
    void restart(int node) const;
    void pause(int node) const;
    void resume(int node) const;
    // Waits until every running node is synced with the others.
    void waitSynced() const;

private:
    bool script(const QStringList &args) const;
    qint64 pid(int node) const;

    QString m_stateDir; // the test servers' folder
    QString m_dataDir;  // the nodes' folders
};

// A connection as the administrator to a node, whose reads wait until the node
// has applied every write the cluster committed before them (so a test sees on
// one node what it, or a run, wrote through another).
QSqlDatabase ConnectNode(const QString &connectionName, int node, const QString &database = QString());
