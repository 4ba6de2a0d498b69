#include "HqConnection.h"

#include "core/Database.h"
#include "core/Prompt.h"

#include <QThread>

#include <algorithm>

#include <utility>

HqConnection::HqConnection(HqLink &link, QList<HqAddress> addresses) : m_link(link), m_addresses(std::move(addresses))
{
}

void HqConnection::open()
{
    std::optional<DatabaseError> last;
    for (qsizetype i = 0; i < m_addresses.size(); ++i) {
        try {
            m_db = m_link.open(m_addresses.at(i));
            m_current = i;
            return;
        } catch (const DatabaseError &e) {
            last = e;
        }
    }
    throw last ? *last : DatabaseError(QStringLiteral("No HQ Address in setup!"));
}

bool HqConnection::openNext()
{
    for (qsizetype step = 1; step <= m_addresses.size(); ++step) {
        const qsizetype next = (m_current + step) % m_addresses.size();
        try {
            m_db = m_link.open(m_addresses.at(next));
        } catch (const DatabaseError &) {
            continue;
        }
        m_current = next;
        ++m_switches;
        return true;
    }
    return false;
}

void HqConnection::goOnElsewhere(const DatabaseError &why, int lost, const QElapsedTimer &trying)
{
    // Pauses of a quarter of a second, doubling to two seconds.
    const auto pause = [](int round) { QThread::msleep(static_cast<unsigned long>(std::min(250 << std::min(round, 3), 2000))); };
    const qint64 budgetMs = qint64(TimeoutsOf(SessionKind::Till).readWriteSeconds) * 1000;
    const int nodes = int(m_addresses.size());
    // Every node has failed the unit once more: a pause before the next round.
    if (lost % nodes == 0)
        pause(lost / nodes - 1);
    for (int round = 0; trying.elapsed() <= budgetMs; ++round) {
        if (openNext())
            return;
        pause(round); // no node takes a connection just now
    }
    throw why;
}

bool HqConnection::NodeLost(const DatabaseError &e)
{
    // 2002/2003: no server listens there (any more); 1047: a cluster node that is
    // not part of the cluster's primary component refuses work; 1180: the commit
    // could not be replicated.
    const int code = e.code();
    return e.connectionLost() || code == 2002 || code == 2003 || code == 1047 || code == 1180;
}

bool OpenHeadOffice(HqConnection &hq, Prompt &prompt, const QString &failure)
{
    try {
        hq.open();
        return true;
    } catch (const MostrelError &e) {
        prompt.tell(failure);
        prompt.error(e.message());
        return false;
    }
}
