// bench_send_to_hq [DOCUMENTS]
//
// "Send Transactions to HQ" of DOCUMENTS (10,000) closed sales of five lines
// from the branch's server to the head office's: documents per second, round
// trips per document on the head-office connection (from the server's status
// counters: statements run plus statements prepared), and the time projected
// for a branch link with 20 ms round trips.
//
// Beside it, the floor: the same per-document transactions writing the same rows
// (the documents with their source key) with the fewest statements (the
// document, its lines in one multi-row insert, the stock copies in one update,
// each prepared once) into a second head-office schema, the documents read from
// the branch beforehand.
// Targets: the run within 2x of the floor, at most 8 round trips per document.
// Exit status 0 when met. Run with bash scripts/bench.sh (it starts the servers).

#include "branches/SendToHq.h"
#include "branches/ExchangeSql.h"
#include "core/Database.h"
#include "core/Money.h"
#include "core/NativeSql.h"
#include "support/ScriptedPrompt.h"
#include "support/TestEnv.h"
#include "support/TestSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <cstdio>

namespace {

constexpr int Lines = 5;
constexpr int Items = 50;
constexpr int Branch = 3;
constexpr double LinkSeconds = 0.020;


QString Code(int i)
{
    return QStringLiteral("C%1").arg(i % Items, 3, 10, QLatin1Char('0'));
}

void MakeBranch(const QSqlDatabase &branch, const QSqlDatabase &hq, int documents)
{
    for (int i = 0; i < Items; ++i) {
        RunSql(branch, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Qty) VALUES (?, 'Item', 100)"), {Code(i)});
        RunSql(hq, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Qty, BranchNo) VALUES (?, 'Item', 100000, ?)"), {Code(i), Branch});
    }
    RunSql(hq, QStringLiteral("INSERT INTO branch_db (Nr, Name) VALUES (?, 'Bench')"), {Branch});
    for (int from = 1; from <= documents; from += 500) {
        QVariantList docs;
        QVariantList lines;
        int n = 0;
        for (int i = from; i < from + 500 && i <= documents; ++i, ++n) {
            docs << i << i << Money::fromCents(Lines * 1999).toString() << 1 << Branch << QStringLiteral("Cash \"%1\"").arg(i);
            for (int l = 0; l < Lines; ++l)
                lines << i << Code(i + l) << 1 << QStringLiteral("19.99") << QStringLiteral("Line %1").arg(l);
        }
        RunSql(branch, QStringLiteral("INSERT INTO invoice_db (Nr, InvNo, InvTotal, CUSet, BranchNo, ClientName, InvClose) VALUES ")
                           + RowPlaceholders(n, 6).replace(QStringLiteral("?)"), QStringLiteral("?,'Close')")), docs);
        RunSql(branch, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Qty, Price, Description) VALUES ") + RowPlaceholders(n * Lines, 5),
               lines);
    }
}

// Statements run and prepared on the head-office server so far.
qlonglong RoundTrips(const QSqlDatabase &admin)
{
    QSqlQuery q = RunSql(admin, QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN ('Questions', 'Com_stmt_prepare')"));
    qlonglong sum = 0;
    while (q.next())
        sum += q.value(1).toLongLong();
    return sum;
}

// The columns a sent document carries, as the run writes them.
const QString kDocumentColumns = QStringLiteral(
    "ClientName, ClientTelW, ClientTelC, ClientAdr1, ClientAdr2, ClientAdr3, ClientEMail, ClientPCode, ClientVatNo, InvDate, "
    "InvBy, InvClose, AmmTendered, InvoiceType, GLDebNo, InvTotal, InvNo, Days30, Days60, Days90, Days120, TermMonths, Premium");
constexpr int kDocumentWidth = 23;

// The fewest statements per document writing the same rows: its own transaction,
// the head, the lines in one insert and the stock copies in one update.
double Floor(const QSqlDatabase &branch, const QSqlDatabase &hq)
{
    std::vector<qlonglong> copies;
    QSqlQuery c = RunSql(hq, QStringLiteral("SELECT Nr FROM stock_db WHERE BranchNo = ? ORDER BY LMStockNo"), {Branch});
    while (c.next())
        copies.push_back(c.value(0).toLongLong());
    QList<QVariantList> heads;
    QSqlQuery d = RunSql(branch, QStringLiteral("SELECT InvNo, CUSet, ") + kDocumentColumns + QStringLiteral(" FROM invoice_db ORDER BY InvNo"));
    while (d.next()) {
        QVariantList head;
        for (int i = 0; i < kDocumentWidth + 2; ++i)
            head << d.value(i);
        heads << head;
    }
    const QString insertHead = QStringLiteral("INSERT INTO invoice_db (") + kDocumentColumns
                               + QStringLiteral(", BranchNo, ShiftSet, SyncHQ, CUSet, SourceBranch, SourceNr) VALUES (")
                               + Placeholders(kDocumentWidth + 6) + QLatin1Char(')');
    QElapsedTimer timer;
    timer.start();
    for (const QVariantList &h : heads) {
        const int i = h[0].toInt();
        Transaction t(hq);
        NativeStatement &head = NativeSql::statement(hq, insertHead);
        head.exec(h.mid(2) << Branch << QString() << 1 << h[1] << Branch << i); // the branch's Nr is its InvNo here
        QVariantList lines;
        QString cases;
        QVariantList set, where;
        for (int l = 0; l < Lines; ++l) {
            const qlonglong copy = copies[size_t((i + l) % Items)];
            lines << QStringLiteral("Line %1").arg(l) << QStringLiteral("19.99") << 1 << qlonglong(head.insertId()) << QVariant() << QVariant()
                  << Code(i + l) << QVariant() << copy;
            cases += QStringLiteral(" WHEN ? THEN `Qty` - ?");
            set << copy << 1;
            where << copy;
        }
        NativeSql::exec(hq, QStringLiteral("INSERT INTO invoiceitem_db (Description, Price, Qty, LinkId, Discount, CostPrice, LMStockNo, "
                                           "Comment, StockNo) VALUES ") + RowPlaceholders(Lines, 9),
                        lines);
        NativeSql::exec(hq, QStringLiteral("UPDATE stock_db SET Qty = CASE Nr") + cases + QStringLiteral(" END WHERE Nr IN (?,?,?,?,?)"),
                        set + where);
        t.commit();
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int documents = argc > 1 ? std::atoi(argv[1]) : 10000;
    try {
        TestSchema branchSchema;
        TestSchema hqSchema(TestServers::get().hqHost);
        TestSchema floorSchema(TestServers::get().hqHost);
        QSqlDatabase branch = branchSchema.open();
        QSqlDatabase admin = hqSchema.open();
        MakeBranch(branch, admin, documents);

        ExchangeSite site;
        site.local = branch;
        site.rights = 5;
        site.branchNo = QString::number(Branch);
        site.hqAddress = TestServers::get().hqHost;
        site.today = 20250610;
        HqLink link;
        link.ping = [](const QList<HqAddress> &addresses) { return QList<AddressPing>(addresses.size(), AddressPing{QString(), 5, true}); };
        link.open = [&](const HqAddress &a) { return ConnectAdmin(QStringLiteral("bench_hq"), a.host, hqSchema.name(), a.port, SessionKind::Exchange); };
        link.close = [] { CloseDatabase(QStringLiteral("bench_hq")); };
        ScriptedPrompt prompt;
        prompt.answer(true);

        const qlonglong before = RoundTrips(admin);
        QElapsedTimer timer;
        timer.start();
        const SendReport report = SendToHeadOffice(site, link, prompt);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const double trips = double(RoundTrips(admin) - before - 1) / documents;
        if (report.documents != documents) {
            std::printf("sent %d of %d: %s\n", report.documents, documents, qPrintable(prompt.shown.join(QLatin1Char('|'))));
            return 2;
        }
        QSqlDatabase floorDb = floorSchema.open();
        RunSql(floorDb, QStringLiteral("INSERT INTO stock_db (LMStockNo, Qty, BranchNo) SELECT LMStockNo, Qty, BranchNo FROM %1.stock_db")
                            .arg(QuoteIdentifier(hqSchema.name())));
        const qlonglong floorBefore = RoundTrips(admin);
        const double floor = Floor(branch, floorDb);
        const double floorTrips = double(RoundTrips(admin) - floorBefore - 1) / documents;

        std::printf("send to HQ: %d documents of %d lines in %.2f s, %.0f documents/s, %.2f round trips/document\n", documents, Lines,
                    seconds, documents / seconds, trips);
        std::printf("projected at %.0f ms a round trip: %.0f s (%.0f documents/s)\n", LinkSeconds * 1000, seconds + trips * documents * LinkSeconds,
                    documents / (seconds + trips * documents * LinkSeconds));
        std::printf("floor: %.2f s, %.2f round trips/document, projected %.0f s; run / floor = %.2fx (target 2x), round trips target 8\n",
                    floor, floorTrips, floor + floorTrips * documents * LinkSeconds, seconds / floor);
        return seconds <= 2.0 * floor && trips <= 8.0 ? 0 : 1;
    } catch (const MostrelError &e) {
        std::printf("error: %s\n", qPrintable(e.message()));
        return 2;
    }
}
