#pragma once
// The exchange runs' connection to the head office, which may be one server or
// the nodes of a cluster (BranchSetup/HQAddress lists them).
//
// At connect the addresses are tried in the order given (the link opens its
// sessions as SessionKind::Exchange). Every unit of work on the head office (a
// record's copy, a stamp, a check) runs through run(): again after a deadlock,
// which on a cluster is also how a write that lost to another node's write comes
// back (a certification conflict), and, when the node in use
// is lost (stopped, its machine gone, cut off from the cluster), again on the
// next node that answers. The cluster rolled the cut-off work back, and every
// copy the runs make is idempotent, so a record cut off even in its commit is
// simply sent again. With one address nothing changes: a lost connection ends
// the run as it always did.

#include "HqLink.h"
#include "core/Errors.h"
#include "core/UnitOfWork.h"

#include <QElapsedTimer>
#include <QList>
#include <QSqlDatabase>

class Prompt;

class HqConnection {
public:
    HqConnection(HqLink &link, QList<HqAddress> addresses);

    // Opens the first address that answers; raises the last one's error when none does.
    void open();
    // The run's head-office connection: the same one, whichever node it is on.
    const QSqlDatabase &database() const { return m_db; }
    const HqAddress &node() const { return m_addresses.at(m_current); }
    // How many times the run went on with another node.
    int nodeSwitches() const { return m_switches; }

    // Runs one unit of work on the head office (see above); other errors pass
    // through. A unit whose node was lost goes round the nodes, with a growing
    // pause after each round (a cluster choosing its members again, as a node
    // goes or joins, takes no work for a few seconds), for as long as a statement
    // may wait for an answer; then the last error passes through.
    template <typename Fn>
    auto run(Fn fn)
    {
        QElapsedTimer trying;
        for (int lost = 1;; ++lost) {
            try {
                return RetryUnitOfWork(fn, RunAgainHere);
            } catch (const DatabaseError &e) {
                if (!NodeLost(e) || m_addresses.size() < 2)
                    throw;
                if (!trying.isValid())
                    trying.start();
                goOnElsewhere(e, lost, trying);
            }
        }
    }

    // A unit that failed so is run again on the same node: a deadlock or a
    // certification conflict, and a duplicate key, which here only ever means
    // that another sender (or another node) wrote the same record or the same
    // generated number meanwhile: the next run finds its copy and replaces it.
    static bool RunAgainHere(const DatabaseError &e) { return e.retryable() || e.duplicateKey(); }
    // The server is gone for this connection (dropped, not answering, refusing
    // connections) or its node no longer takes work (a cluster node that lost
    // the cluster's majority).
    static bool NodeLost(const DatabaseError &e);

private:
    // After the unit's lost-th loss: the pause due after a round of every node,
    // then the next address that answers (after the current one and round to it
    // again); raises why once the unit has been trying for longer than a
    // statement waits for an answer.
    void goOnElsewhere(const DatabaseError &why, int lost, const QElapsedTimer &trying);
    bool openNext();

    HqLink &m_link;
    QList<HqAddress> m_addresses;
    qsizetype m_current = 0;
    int m_switches = 0;
    QSqlDatabase m_db;
};

// Opens the connection; when no address answers tells `failure`, then the
// server's text, and gives false.
bool OpenHeadOffice(HqConnection &hq, Prompt &prompt, const QString &failure);
