// bench_send_to_cluster [DOCUMENTS]
//
// Four branches sending DOCUMENTS (2,500) closed sales of three lines each at
// once, each run in a process of its own: to one head-office server, then to the
// three-node cluster, branch b naming node b % 3 first in its address list;
// three rounds of the two. For each: documents per second over the four runs
// (the wall time until the last one finished, summed over the rounds) and units
// of work run again (deadlocks, and on the cluster certification conflicts) per
// thousand documents. The run sends a document to a transaction to the one
// server and up to kSendGroup to a transaction to the cluster, as it does at a shop.
// Targets: the cluster within 2x of the one server's time, under 5 retries per
// thousand documents. Exit status 0 when met.
//
// Run with bash scripts/bench.sh: it starts the test servers and the cluster
// (tests/support/cluster.sh). A run of its own (the four senders):
//   bench_send_to_cluster --send BRANCH_SCHEMA HQ_SCHEMA BRANCH_NO ADDRESSES

#include "branches/SendToHq.h"
#include "branches/ExchangeSql.h"
#include "core/Database.h"
#include "core/Money.h"
#include "core/UnitOfWork.h"
#include "support/ScriptedPrompt.h"
#include "support/TestCluster.h"
#include "support/TestEnv.h"
#include "support/TestSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Branches = 4;
constexpr int Lines = 3;
constexpr int Items = 40;
constexpr int FirstBranch = 21;
constexpr int Rounds = 3;

QString Code(int i)
{
    return QStringLiteral("K%1").arg(i % Items, 3, 10, QLatin1Char('0'));
}

// One branch's sales, a cash-up per fifty, every item's copy at the head office.
void MakeBranch(const QSqlDatabase &branch, int branchNo, int documents)
{
    QVariantList items;
    for (int i = 0; i < Items; ++i)
        items << Code(i) << QStringLiteral("Item") << 100;
    RunSql(branch, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Qty) VALUES ") + RowPlaceholders(Items, 3), items);
    for (int u = 1; u <= (documents + 49) / 50; ++u)
        RunSql(branch, QStringLiteral("INSERT INTO cashup_db (Nr, Date, User, RealCashTotal, TotalInvoices, TimeStamp) "
                                      "VALUES (?, 20250610, 'mary', 100, 50, '17:00:00')"), {u});
    for (int from = 1; from <= documents; from += 500) {
        QVariantList docs;
        QVariantList lines;
        int n = 0;
        for (int i = from; i < from + 500 && i <= documents; ++i, ++n) {
            docs << i << i << Money::fromCents(Lines * 1999).toString() << (i - 1) / 50 + 1 << branchNo;
            for (int l = 0; l < Lines; ++l)
                lines << i << Code(i + l) << 1 << QStringLiteral("19.99") << QStringLiteral("Line %1").arg(l);
        }
        RunSql(branch, QStringLiteral("INSERT INTO invoice_db (Nr, InvNo, InvTotal, CUSet, BranchNo, InvClose) VALUES ")
                           + RowPlaceholders(n, 5).replace(QStringLiteral("?)"), QStringLiteral("?,'Close')")), docs);
        RunSql(branch, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Qty, Price, Description) VALUES ")
                           + RowPlaceholders(n * Lines, 5), lines);
    }
}

// The head office: the branches' records and their stock copies.
void MakeHeadOffice(const QSqlDatabase &hq)
{
    for (int b = 0; b < Branches; ++b) {
        RunSql(hq, QStringLiteral("INSERT INTO branch_db (Nr, Name) VALUES (?, 'Bench')"), {FirstBranch + b});
        QVariantList copies;
        for (int i = 0; i < Items; ++i)
            copies << Code(i) << QStringLiteral("Item") << 100000 << FirstBranch + b;
        RunSql(hq, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Qty, BranchNo) VALUES ") + RowPlaceholders(Items, 4), copies);
    }
}

// One sender (--send): prints "sent N" and "retries N", exit status 0 when every document went.
int Send(const QString &branchSchema, const QString &hqSchema, int branchNo, const QString &addresses)
{
    ExchangeSite site;
    site.local = ConnectAdmin(QStringLiteral("branch"), TestServers::get().localHost, branchSchema);
    site.rights = 5;
    site.branchNo = QString::number(branchNo);
    site.hqAddress = addresses;
    site.today = 20250610;
    HqLink link;
    link.ping = [](const QList<HqAddress> &list) { return QList<AddressPing>(list.size(), AddressPing{QString(), 5, true}); };
    link.open = [&](const HqAddress &a) { return ConnectAdmin(QStringLiteral("hq"), a.host, hqSchema, a.port, SessionKind::Exchange); };
    link.close = [] { CloseDatabase(QStringLiteral("hq")); };
    ScriptedPrompt prompt;
    prompt.answer(true);
    const SendReport r = SendToHeadOffice(site, link, prompt);
    std::printf("sent %d\nretries %llu\nswitched %d\n", r.documents, static_cast<unsigned long long>(g_deadlockRetries.load()),
                r.nodeSwitches);
    if (!prompt.errors.isEmpty())
        std::printf("error: %s\n", qPrintable(prompt.errors.join(QLatin1Char('\n'))));
    return prompt.errors.isEmpty() ? 0 : 1;
}

struct Figures {
    double seconds = 0;
    int sent = 0;
    unsigned long long retries = 0;
    bool ok = true;

    Figures &operator+=(const Figures &o)
    {
        seconds += o.seconds;
        sent += o.sent;
        retries += o.retries;
        ok = ok && o.ok;
        return *this;
    }
};

// The branches' records unmarked, to be sent again.
void Unmark(const std::vector<std::unique_ptr<TestSchema>> &branches)
{
    for (const auto &b : branches)
        for (const char *table : {"invoice_db", "cashup_db", "trans_db"})
            RunSql(b->open(), QStringLiteral("UPDATE %1 SET SyncHQ = NULL").arg(QLatin1String(table)));
}

// The four senders at once, branch b with addresses(b); the wall time of all four.
Figures SendAll(const std::vector<std::unique_ptr<TestSchema>> &branches, const QString &hqSchema,
                const std::function<QString(int)> &addresses)
{
    std::vector<std::unique_ptr<QProcess>> runs;
    QElapsedTimer timer;
    timer.start();
    for (int b = 0; b < Branches; ++b) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--send"), branches[size_t(b)]->name(), hqSchema, QString::number(FirstBranch + b), addresses(b)});
        runs.push_back(std::move(p));
    }
    Figures f;
    for (auto &p : runs) {
        p->waitForFinished(-1);
        const QString out = QString::fromUtf8(p->readAll());
        f.sent += QRegularExpression(QStringLiteral("sent (\\d+)")).match(out).captured(1).toInt();
        f.retries += QRegularExpression(QStringLiteral("retries (\\d+)")).match(out).captured(1).toULongLong();
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            f.ok = false;
            std::printf("a sender failed:\n%s\n", qPrintable(out));
        }
    }
    f.seconds = double(timer.nsecsElapsed()) / 1e9;
    return f;
}

void Report(const char *where, const Figures &f)
{
    std::printf("%-28s %d documents in %.2f s: %.0f documents/s, %llu retries (%.2f per thousand documents)\n", where, f.sent, f.seconds,
                f.sent / f.seconds, f.retries, f.sent ? 1000.0 * double(f.retries) / f.sent : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        if (argc == 6 && QByteArray(argv[1]) == "--send")
            return Send(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]), QString::fromLocal8Bit(argv[5]));
        const int documents = argc > 1 ? std::atoi(argv[1]) : 2500;
        const TestCluster &cluster = TestCluster::get();
        std::vector<std::unique_ptr<TestSchema>> branches;
        for (int b = 0; b < Branches; ++b) {
            branches.push_back(std::make_unique<TestSchema>());
            MakeBranch(branches.back()->open(), FirstBranch + b, documents);
        }
        // Rounds that take turns, each into head offices of its own, so that the
        // load of whatever else runs on the machine falls on both alike.
        Figures one;
        Figures three;
        std::printf("four branches sending %d documents of %d lines each at once, %d rounds\n", documents, Lines, Rounds);
        for (int round = 1; round <= Rounds; ++round) {
            TestSchema oneSchema(TestServers::get().hqHost);
            MakeHeadOffice(oneSchema.open());
            TestSchema clusterSchema(cluster.nodes.at(0));
            MakeHeadOffice(clusterSchema.open());
            const Figures o = SendAll(branches, oneSchema.name(), [](int) { return TestServers::get().hqHost; });
            Unmark(branches);
            const Figures c = SendAll(branches, clusterSchema.name(), [&](int b) { return cluster.addressList(b % 3); });
            Unmark(branches);
            std::printf("round %d: one server %.2f s, cluster %.2f s (%.2fx)\n", round, o.seconds, c.seconds, c.seconds / o.seconds);
            one += o;
            three += c;
        }
        Report("to one server:", one);
        Report("to the three-node cluster:", three);
        const double ratio = three.seconds / one.seconds;
        const double perThousand = three.sent ? 1000.0 * double(three.retries) / three.sent : 0.0;
        std::printf("cluster / one server = %.2fx (target 2x); cluster retries %.2f per thousand documents (target under 5)\n", ratio,
                    perThousand);
        if (!one.ok || !three.ok || one.sent != Rounds * Branches * documents || three.sent != Rounds * Branches * documents)
            return 2;
        return ratio <= 2.0 && perThousand < 5.0 ? 0 : 1;
    } catch (const MostrelError &e) {
        std::printf("error: %s\n", qPrintable(e.message()));
        return 2;
    } catch (const std::exception &e) { // the cluster not running
        std::printf("error: %s\n", e.what());
        return 2;
    }
}
