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
    link.ping = [&dm] {
        return PingHost(dm.settings().readString(Keys::HQAddress), PingSettings{}, [] { QCoreApplication::processEvents(); });
    };
    link.open = [&dm, &hq] {
        const IniFile &ini = dm.settings();
        hq.openConnection(BuildConnectionParams(ini.readString(Keys::HQAddress), dm.DatabaseName,
                                                ini.readString(Keys::LoginUserName),
                                                UnprotectSecret(ini.readString(Keys::LoginPassword))));
        return hq.database();
    };
    link.close = [&hq] { hq.closeConnection(); };
    return link;
}

std::optional<QSqlDatabase> OpenHeadOffice(HqLink &link, Prompt &prompt, const QString &failure)
{
    try {
        return link.open();
    } catch (const MostrelError &e) {
        prompt.tell(failure);
        prompt.error(e.message());
        return std::nullopt;
    }
}
