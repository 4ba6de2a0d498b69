/*
 * Gathers what an exchange run needs: the site's settings, the functions that reach the head
 * office, and the check before a run starts. SiteOf copies the settings once, while the link's
 * open function reads the login again at each connection. ReachHeadOffice parses the address list,
 * pings it and hands it back if the run may go on.
 */
#include "HqLink.h"

#include "core/DataFrm.h"
#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Passwords.h"
#include "core/Ping.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"

#include <QCoreApplication>

int ExchangeSite::branchNumber() const
{
    bool ok = false;
    // " 12 " gives 12; "4a", "-3" and a number too large for an int give 0.
    const int n = branchNo.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

ExchangeSite SiteOf(TDataForm2 &dm)
{
    const IniFile &ini = dm.settings();
    ExchangeSite site;
    site.local = dm.database();
    site.rights = dm.UserRights();
    site.branchNo = ini.readString(Keys::BranchNo);
    site.hqAddress = ini.readString(Keys::HQAddress);
    site.layBuys = ini.readBool(Keys::LayBuyEnable);
    site.today = TodayCode();
    return site;
}

HqLink HeadOfficeLink(TDataForm2 &dm, TDataForm &hq)
{
    HqLink link;
    link.ping = [](const QList<HqAddress> &addresses) {
        return PingAddresses(addresses, PingSettings{}, [] { QCoreApplication::processEvents(); });
    };
    // The link's functions hold references to dm and hq, so both must outlive the link and its
    // copies.
    link.open = [&dm, &hq](const HqAddress &a) {
        const IniFile &ini = dm.settings();
        ConnectionParams p = BuildConnectionParams(a.host, dm.DatabaseName, ini.readString(Keys::LoginUserName),
                                                   UnprotectSecret(ini.readString(Keys::LoginPassword)));
        p.port = a.port;
        hq.openConnection(p, SessionKind::Exchange);
        return hq.database();
    };
    link.close = [&hq] { hq.closeConnection(); };
    return link;
}

std::optional<QList<HqAddress>> ReachHeadOffice(const ExchangeSite &site, HqLink &link, Prompt &prompt)
{
    Refusable<QList<HqAddress>> addresses = ReadHqAddresses(site.hqAddress);
    if (!addresses) {
        prompt.tell(addresses.refusal());
        return std::nullopt;
    }
    const QList<AddressPing> pings = link.ping(*addresses);
    prompt.tell(PingMessage(pings));
    // The best address decides: replies of 2 and 5 raise no question, replies of 2 and 4 do.
    if (BestReplies(pings) < 5 && !prompt.ask(QStringLiteral("You have a very slow connection do you want to continue?")))
        return std::nullopt;
    return *addresses;
}
