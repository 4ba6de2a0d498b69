#pragma once
// What the exchange runs with the head office need: the workstation's own
// database and settings, and the link to the head office (the reachability test
// and the second connection). The program builds both from its data modules;
// tests hand in their own servers. The head office may be one server or the
// nodes of a cluster (HqAddresses.h, HqConnection.h).

#include "core/Ping.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

class Prompt;
class TDataForm;
class TDataForm2;

struct ExchangeSite {
    QSqlDatabase local;
    int rights = 0;        // the logged-in user's level
    QString branchNo;      // BranchSetup/BranchNo as written; "0" on the head office
    QString hqAddress;     // BranchSetup/HQAddress: one address or a list
    bool layBuys = false;  // LayBuySetup/Enable
    int today = 0;         // date code of the day of sending

    // The branch number, 0 when the setting is no number.
    int branchNumber() const;
};

// The head office as the runs reach it: the reachability test of its addresses,
// and the one head-office connection of the run, opened (again) to an address.
struct HqLink {
    std::function<QList<AddressPing>(const QList<HqAddress> &)> ping; // each address's replies of 5
    std::function<QSqlDatabase(const HqAddress &)> open; // raises DatabaseError; the same connection each time
    std::function<void()> close;                         // whichever way a run ended
};

ExchangeSite SiteOf(TDataForm2 &dm);

// The run's head-office addresses (the setting's list, checked), each tested and
// the result told; on a slow connection (fewer than 5 replies from the best) the
// user is asked whether to go on. Nothing when the list is refused (told why) or
// the user stops: the run sends and takes nothing.
std::optional<QList<HqAddress>> ReachHeadOffice(const ExchangeSite &site, HqLink &link, Prompt &prompt);
// The head-office data module's connection with the local login, and
// PingAddresses (letting window events through).
HqLink HeadOfficeLink(TDataForm2 &dm, TDataForm &hq);

// Closes the link when the run leaves, however it leaves.
class HqSession {
public:
    explicit HqSession(HqLink &link) : m_link(link) {}
    ~HqSession() { m_link.close(); }
    HqSession(const HqSession &) = delete;
    HqSession &operator=(const HqSession &) = delete;

private:
    HqLink &m_link;
};
