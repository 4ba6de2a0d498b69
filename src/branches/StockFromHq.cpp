#include "StockFromHq.h"

#include "ExchangeSql.h"
#include "HqConnection.h"
#include "core/Database.h"
#include "core/Errors.h"
#include "core/Money.h"
#include "core/Ping.h"
#include "core/Prompt.h"
#include "core/Rights.h"
#include "core/UnitOfWork.h"

#include <QSqlQuery>
#include <QSet>
#include <QSqlRecord>

namespace {

const QStringList kTexts{QStringLiteral("Description"), QStringLiteral("ExtraDescr"), QStringLiteral("ModelNo"),
                         QStringLiteral("LMStockNo"), QStringLiteral("Barcode"), QStringLiteral("NonStockItem")};
const QStringList kAmounts{QStringLiteral("CostPrice"), QStringLiteral("SalesPrice"), QStringLiteral("SalesPrice2"),
                           QStringLiteral("AlertQty")};

// The head office's transfer lines carry their reset count.
bool HqTransferLinesCurrent(const QSqlDatabase &hq)
{
    return SqlValue(hq, QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                                       "AND TABLE_NAME = 'stocktrnsferitem_db' AND COLUMN_NAME = 'Generation'")).toInt() > 0;
}

struct HqItem {
    QHash<QString, QVariant> values;
};

// The checks before connecting; the head office's addresses, nothing when the run stops.
std::optional<QList<HqAddress>> MayTake(const ExchangeSite &site, HqLink &link, Prompt &prompt)
{
    if (site.rights < 3) {
        prompt.tell(kNoPermisionA);
        return std::nullopt;
    }
    if (!prompt.ask(QStringLiteral("Are you sure you want to get Stock, ARE YOUR INTERNET CONNECTION ACTIVE!")))
        return std::nullopt;
    if (site.hqAddress.trimmed().isEmpty()) {
        prompt.tell(QStringLiteral("No HQ Address in setup!"));
        return std::nullopt;
    }
    if (site.branchNumber() == 0) {
        prompt.tell(QStringLiteral("No Branch no in setup!"));
        return std::nullopt;
    }
    return ReachHeadOffice(site, link, prompt);
}

// Brings the branch's item up to the head office's and adds the quantity, or
// makes the item. Runs inside the branch transaction.
void ApplyLine(const QSqlDatabase &local, const QSqlQuery &hqItem, const QVariant &stockNo, Money qty, int today)
{
    QSqlQuery own = RunSql(local, QStringLiteral("SELECT `Nr`, `Description`, `ExtraDescr`, `ModelNo`, `LMStockNo`, `Barcode`, "
                                                 "`NonStockItem`, `CostPrice`, `SalesPrice`, `SalesPrice2`, `AlertQty` "
                                                 "FROM stock_db WHERE `Nr` = ? AND `BranchNo` IS NULL FOR UPDATE"), {stockNo});
    if (own.next()) {
        QStringList sets;
        QVariantList values;
        for (const QString &c : kTexts)
            if (own.value(c).toString() != hqItem.value(c).toString()) {
                sets << QuoteIdentifier(c) + QStringLiteral(" = ?");
                values << hqItem.value(c);
            }
        for (const QString &c : kAmounts) {
            const Money theirs = Money::fromVariant(hqItem.value(c));
            if (Money::fromVariant(own.value(c)).cents() != theirs.cents() || own.value(c).isNull() != hqItem.value(c).isNull()) {
                sets << QuoteIdentifier(c) + QStringLiteral(" = ?");
                values << theirs.toString();
            }
        }
        if (qty.cents() != 0) {
            sets << QStringLiteral("`Qty` = COALESCE(`Qty`, 0) + ?");
            values << qty.toString();
        }
        if (sets.isEmpty())
            return;
        sets << QStringLiteral("`DateChanged` = ?");
        values << today << own.value(0);
        RunSql(local, QStringLiteral("UPDATE stock_db SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE `Nr` = ?"), values);
        return;
    }
    QVariantList values{today, today, qty.toString(), qty.toString()};
    for (const QString &c : kAmounts)
        values << Money::fromVariant(hqItem.value(c)).toString();
    for (const QString &c : kTexts)
        values << hqItem.value(c);
    RunSql(local, QStringLiteral("INSERT INTO stock_db (`DateCreated`, `DateChanged`, `Qty`, `StartingQty`, `CostPrice`, "
                                 "`SalesPrice`, `SalesPrice2`, `AlertQty`, `Description`, `ExtraDescr`, `ModelNo`, `LMStockNo`, "
                                 "`Barcode`, `NonStockItem`, `Changed`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N')"),
           values);
}

struct TransferLine {
    qlonglong nr = 0;
    qlonglong generation = 0; // how often the head office reset the line to be applied again
    QVariant stockNo;
    QString code;
    Money qty;
    bool stamped = false;
};

class Taker {
public:
    Taker(const ExchangeSite &site, HqConnection &hq, Prompt &prompt, TakeReport &report)
        : m_site(site), m_node(hq), m_hq(hq.database()), m_prompt(prompt), m_report(report)
    {
    }
    // False when a line's item is missing at the head office (the transfer stays not taken).
    bool takeTransfer(qlonglong transferNr);

private:
    bool applyOnce(qlonglong transferNr, const TransferLine &line, const QSqlQuery &hqItem);
    bool applyLine(qlonglong transferNr, const TransferLine &line, const QSqlQuery &hqItem);
    // The line's mark at the head office: applied today. A line reset since it
    // was read keeps its reset.
    void stamp(const TransferLine &line)
    {
        m_node.run([&] {
            RunSql(m_hq, QStringLiteral("UPDATE stocktrnsferitem_db SET `Transfered` = ? WHERE `Nr` = ? AND `Generation` = ?"),
                   {m_site.today, line.nr, line.generation});
        });
    }

    const ExchangeSite &m_site;
    HqConnection &m_node; // every statement on the head office runs through it
    QSqlDatabase m_hq;    // its connection, whichever node that is on
    Prompt &m_prompt;
    TakeReport &m_report;
};

bool Taker::takeTransfer(qlonglong transferNr)
{
    const QList<TransferLine> lines = m_node.run([&] {
        QList<TransferLine> read;
        QSqlQuery q = RunSql(m_hq, QStringLiteral("SELECT `Nr`, `Generation`, `StockNo`, `LMStockNo`, `Qty`, COALESCE(`Transfered`, 0) "
                                                  "FROM stocktrnsferitem_db WHERE `LinkID` = ? ORDER BY `Nr`"), {transferNr});
        while (q.next())
            read << TransferLine{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2), q.value(3).toString(),
                                 Money::fromVariant(q.value(4)), q.value(5).toLongLong() != 0};
        return read;
    });
    // Lines this branch has applied already in their present generation (their
    // stamp at the head office was lost): only the stamp is missing, whatever
    // became of their item since. A line reset since it was applied is due again.
    QSet<std::pair<qlonglong, qlonglong>> applied;
    QSqlQuery taken = RunSql(m_site.local, QStringLiteral("SELECT `LineNr`, `Generation` FROM transfertaken_db WHERE `TransferNr` = ?"),
                             {transferNr});
    while (taken.next())
        applied.insert({taken.value(0).toLongLong(), taken.value(1).toLongLong()});
    int done = 0;
    for (const TransferLine &line : lines) {
        m_prompt.progress(QStringLiteral("Stock from HQ"), done++, int(lines.size()));
        if (line.stamped)
            continue;
        if (applied.contains({line.nr, line.generation})) {
            stamp(line);
            continue;
        }
        // The head office's own item first (a branch copy only when it has none).
        QSqlQuery item = m_node.run([&] {
            return RunSql(m_hq, QStringLiteral("SELECT * FROM stock_db WHERE `LMStockNo` = ? "
                                               "ORDER BY `BranchNo` IS NOT NULL, `Nr` LIMIT 1"), {line.code});
        });
        if (!item.next()) {
            m_prompt.tell(QStringLiteral("Can't find HQ Stock item, this transfer skipped"));
            return false;
        }
        if (applyOnce(transferNr, line, item))
            ++m_report.lines;
        stamp(line);
    }
    m_prompt.progress(QStringLiteral("Stock from HQ"), done, int(lines.size()));
    // Taken once every line carries its stamp: a reset at the head office while
    // this run went on left its lines unstamped, and the transfer due again.
    m_node.run([&] {
        RunSql(m_hq, QStringLiteral("UPDATE stocktrnsfer_db SET `Sync` = ? WHERE `Nr` = ? AND NOT EXISTS (SELECT 1 FROM stocktrnsferitem_db "
                                    "WHERE `LinkID` = ? AND COALESCE(`Transfered`, 0) = 0)"),
               {m_site.today, transferNr, transferNr});
    });
    ++m_report.transfers;
    return true;
}

// One branch transaction: the record of the line in its generation and its
// effect on the stock go together (run again after a deadlock); the record's key
// decides against what the branch has stored. False when the branch had applied
// the line already.
bool Taker::applyOnce(qlonglong transferNr, const TransferLine &line, const QSqlQuery &hqItem)
{
    return RetryAfterDeadlock([&] { return applyLine(transferNr, line, hqItem); });
}

bool Taker::applyLine(qlonglong transferNr, const TransferLine &line, const QSqlQuery &hqItem)
{
    Transaction t(m_site.local);
    QSqlQuery mark = RunSql(m_site.local, QStringLiteral("INSERT IGNORE INTO transfertaken_db (`LineNr`, `Generation`, `TransferNr`, `Taken`) "
                                                         "VALUES (?, ?, ?, ?)"), {line.nr, line.generation, transferNr, m_site.today});
    if (mark.numRowsAffected() == 0)
        return false;
    ApplyLine(m_site.local, hqItem, line.stockNo, line.qty, m_site.today);
    t.commit();
    return true;
}

} // namespace

TakeReport TakeStockFromHeadOffice(const ExchangeSite &site, HqLink &link, Prompt &prompt)
{
    TakeReport report;
    const std::optional<QList<HqAddress>> addresses = MayTake(site, link, prompt);
    if (!addresses)
        return report;
    HqSession session(link);
    HqConnection node(link, *addresses);
    if (!OpenHeadOffice(node, prompt, QStringLiteral("Unable to connect to HQ, make sure Address is correct")))
        return report;
    const QSqlDatabase &hq = node.database();
    report.ran = true;
    try {
        if (!node.run([&] { return HqTransferLinesCurrent(hq); })) {
            prompt.tell(kHqSchemaOld);
            return report;
        }
        const QList<qlonglong> transfers = node.run([&] {
            return Numbers(hq, QStringLiteral("SELECT `Nr` FROM stocktrnsfer_db WHERE `Branch_no` = ? "
                                              "AND `Closed` = 'True' AND `Sync` IS NULL ORDER BY `Nr`"),
                           {site.branchNumber()});
        });
        Taker taker(site, node, prompt, report);
        for (const qlonglong nr : transfers)
            if (!taker.takeTransfer(nr))
                prompt.tell(QStringLiteral("A stock transfer did not finish, reconnect to internet and run again!"));
        node.run([&] { RunSql(hq, QStringLiteral("UPDATE branch_db SET `LastSync` = ? WHERE `Nr` = ?"), {site.today, site.branchNumber()}); });
    } catch (const MostrelError &e) {
        report.nodeSwitches = node.nodeSwitches();
        prompt.progressDone();
        prompt.error(e.message());
        return report;
    }
    report.nodeSwitches = node.nodeSwitches();
    prompt.progressDone();
    prompt.tell(QStringLiteral("Finished with Sync"));
    return report;
}
