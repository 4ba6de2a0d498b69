#pragma once
// The exchange runs' connection to the head office, which may be one server or
// the nodes of a cluster (BranchSetup/HQAddress lists them).
//
// At connect the addresses are tried in the order given. Every unit of work on
// the head office (a record's copy, a stamp, a check) runs through run(): again
// after a deadlock, which on a cluster is also how a write that lost to another
// node's write comes back (a certification conflict), and, when the node in use
// is lost (stopped, its machine gone, cut off from the cluster), again on the
// next node that answers. The cluster rolled the cut-off work back, and every
// copy the runs make is idempotent, so a record cut off even in its commit is
// simply sent again. With one address nothing changes: a lost connection ends
// the run as it always did.

#include "HqLink.h"
#include "core/Errors.h"
#include "core/UnitOfWork.h"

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

    // Runs one unit of work on the head office (see above), at most once on each
    // node after the one it started on; other errors pass through.
    template <typename Fn>
    auto run(Fn fn)
    {
        for (int switched = 0;; ++switched) {
            try {
                return RetryAfterDeadlock(fn);
            } catch (const DatabaseError &e) {
                if (!NodeLost(e) || m_addresses.size() < 2 || switched >= m_addresses.size())
                    throw;
                switchNode(e);
            }
        }
    }

    // The server is gone for this connection (dropped, not answering, refusing
    // connections) or its node no longer takes work (a cluster node that lost
    // the cluster's majority).
    static bool NodeLost(const DatabaseError &e);

private:
    // Opens the next address that answers, after the current one and round to it
    // again; raises why when none does.
    void switchNode(const DatabaseError &why);

    HqLink &m_link;
    QList<HqAddress> m_addresses;
    qsizetype m_current = 0;
    int m_switches = 0;
    QSqlDatabase m_db;
};

// Opens the connection; when no address answers tells `failure`, then the
// server's text, and gives false.
bool OpenHeadOffice(HqConnection &hq, Prompt &prompt, const QString &failure);
