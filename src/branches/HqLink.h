#pragma once
// What the exchange runs with the head office need: the workstation's own
// database and settings, and the link to the head office (the reachability test
// and the second connection). The program builds both from its data modules;
// tests hand in their own servers.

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
    QString hqAddress;     // BranchSetup/HQAddress
    bool layBuys = false;  // LayBuySetup/Enable
    int today = 0;         // date code of the day of sending

    // The branch number, 0 when the setting is no number.
    int branchNumber() const;
};

struct HqLink {
    std::function<int()> ping;           // replies of 5
    std::function<QSqlDatabase()> open;  // raises DatabaseError
    std::function<void()> close;         // whichever way a run ended
};

ExchangeSite SiteOf(TDataForm2 &dm);

// Opens the link; when that fails tells `failure`, then the server's text, and
// gives nothing.
std::optional<QSqlDatabase> OpenHeadOffice(HqLink &link, Prompt &prompt, const QString &failure);
// The head-office data module's connection with the local login, to the
// address of the settings, and PingHost to it (letting window events through).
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
