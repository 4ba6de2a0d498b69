// An exchange run in a process of its own, for the fault tests: sends a branch's
// records to the head office (with its requisitions, goods received notes and
// the orders it collects), or takes its transfers down, and can be killed.
//
//   branches_exchange_helper send|take BRANCH_SCHEMA HQ_SCHEMA BRANCH_NO [HQ_HOST WAIT_SECONDS]
//
// HQ_HOST: the head office on another server than the shared head-office one,
// or the nodes of a cluster ("127.0.0.41,127.0.0.42,127.0.0.43", tried in that
// order); WAIT_SECONDS: how long a statement may wait for an answer or a lock.
//
// Prints "connected ADDRESS" whenever the head office's connection is opened
// (again, on another node), "done" when the run finished without an error, else
// the error, how many units of work it ran again after a deadlock ("retries N")
// and how many times it went on with another node ("switched N"). With EXCHANGE_HELPER_PROGRESS set,
// every step of progress as "progress|CAPTION|DONE|TOTAL".

#include "branches/OrderExchange.h"
#include "branches/SendToHq.h"
#include "branches/StockFromHq.h"
#include "core/Database.h"
#include "core/UnitOfWork.h"
#include "support/ScriptedPrompt.h"
#include "support/TestEnv.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void Say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class HelperPrompt : public ScriptedPrompt {
public:
    bool showProgress = qEnvironmentVariableIsSet("EXCHANGE_HELPER_PROGRESS");
    void progress(const QString &caption, int done, int total) override
    {
        ScriptedPrompt::progress(caption, done, total);
        if (showProgress)
            Say(QStringLiteral("progress|%1|%2|%3").arg(caption).arg(done).arg(total));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 7)
        return 64;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString hqSchema = QString::fromLocal8Bit(argv[3]);
    const QString hqHost = argc == 7 ? QString::fromLocal8Bit(argv[5]) : TestServers::get().hqHost;
    if (argc == 7) {
        const int wait = std::atoi(argv[6]);
        SetTimeoutsOf(SessionKind::Till, {2, wait, wait});
    }
    try {
        ExchangeSite site;
        site.local = ConnectAdmin(QStringLiteral("branch"), TestServers::get().localHost, QString::fromLocal8Bit(argv[2]));
        site.rights = 5;
        site.branchNo = QString::fromLocal8Bit(argv[4]);
        site.hqAddress = hqHost;
        site.layBuys = true;
        site.today = 20250610;
        HqLink link;
        link.ping = [](const QList<HqAddress> &addresses) { return QList<AddressPing>(addresses.size(), AddressPing{QString(), 5, true}); };
        link.open = [&](const HqAddress &a) {
            QSqlDatabase hq = ConnectAdmin(QStringLiteral("hq"), a.host, hqSchema, a.port, SessionKind::Exchange);
            Say(QStringLiteral("connected ") + a.entry);
            return hq;
        };
        link.close = [] { CloseDatabase(QStringLiteral("hq")); };
        HelperPrompt prompt;
        prompt.answer(true);
        Say(QStringLiteral("started"));
        if (mode == QLatin1String("send")) {
            const SendReport r = SendToHeadOffice(site, link, prompt, OrderExchangeFor(site, QStringLiteral("helper"), prompt));
            std::printf("sent %d %d %d\nswitched %d\n", r.documents, r.cashUps, r.payments, r.nodeSwitches);
        } else {
            const TakeReport r = TakeStockFromHeadOffice(site, link, prompt);
            std::printf("taken %d %d\nswitched %d\n", r.transfers, r.lines, r.nodeSwitches);
        }
        Say(QStringLiteral("retries %1").arg(g_deadlockRetries.load()));
        if (!prompt.errors.isEmpty()) {
            std::printf("error: %s\n", qPrintable(prompt.errors.join(QLatin1Char('\n'))));
            return 1;
        }
        std::printf("%s\n", prompt.told.contains(QStringLiteral("Finished with Sync"))
                                    || prompt.told.contains(QStringLiteral("Finished sending Invoices / Transactions!"))
                                ? "done" : "stopped");
        return 0;
    } catch (const MostrelError &e) {
        std::printf("error: %s\n", qPrintable(e.message()));
        return 1;
    }
}
