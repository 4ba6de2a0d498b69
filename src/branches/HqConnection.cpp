#include "HqConnection.h"

#include "core/Prompt.h"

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

void HqConnection::switchNode(const DatabaseError &why)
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
        return;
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
