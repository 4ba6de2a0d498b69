#include "SendToHq.h"

#include "ExchangeSql.h"
#include "core/Database.h"
#include "core/Errors.h"
#include "core/UnitOfWork.h"
#include "core/Money.h"
#include "core/NativeSql.h"
#include "core/Ping.h"
#include "core/Prompt.h"
#include "core/Rights.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <map>

namespace {

const QStringList kSentStates{QStringLiteral("Close"), QStringLiteral("LaybC"), QStringLiteral("LaybO"),
                              QStringLiteral("RecqC"), QStringLiteral("GRNC")};

// Document columns copied as they are (CUSet, ShiftSet and SyncHQ are written apart).
const QStringList kDocumentColumns{
    QStringLiteral("ClientName"), QStringLiteral("ClientTelW"), QStringLiteral("ClientTelC"), QStringLiteral("ClientAdr1"),
    QStringLiteral("ClientAdr2"), QStringLiteral("ClientAdr3"), QStringLiteral("ClientEMail"), QStringLiteral("ClientPCode"),
    QStringLiteral("ClientVatNo"), QStringLiteral("InvDate"), QStringLiteral("InvBy"), QStringLiteral("InvClose"),
    QStringLiteral("AmmTendered"), QStringLiteral("InvoiceType"), QStringLiteral("GLDebNo"), QStringLiteral("InvTotal"),
    QStringLiteral("InvNo"), QStringLiteral("Days30"), QStringLiteral("Days60"), QStringLiteral("Days90"),
    QStringLiteral("Days120"), QStringLiteral("TermMonths"), QStringLiteral("Premium")};

const QStringList kCashUpColumns{
    QStringLiteral("Date"), QStringLiteral("User"), QStringLiteral("RealCashTotal"), QStringLiteral("RealChequesTotal"),
    QStringLiteral("RealCreditCardTotal"), QStringLiteral("RealOtherTotal"), QStringLiteral("CountCashTotal"),
    QStringLiteral("CountChequesTotal"), QStringLiteral("CountCreditCardTotal"), QStringLiteral("CountOtherTotal"),
    QStringLiteral("TotalInvoices"), QStringLiteral("TimeStamp"), QStringLiteral("CUClosed")};

const QStringList kPaymentColumns{QStringLiteral("Description"), QStringLiteral("Ammount"), QStringLiteral("Date"),
                                  QStringLiteral("LinkID"), QStringLiteral("PaymentType"), QStringLiteral("PaymentBy"),
                                  QStringLiteral("BranchNo")};

const QStringList kStockCopyColumns{
    QStringLiteral("Description"), QStringLiteral("CostPrice"), QStringLiteral("SalesPrice"), QStringLiteral("Barcode"),
    QStringLiteral("NonStockItem"), QStringLiteral("Changed"), QStringLiteral("LMStockNo"), QStringLiteral("Qty"),
    QStringLiteral("AlertQty"), QStringLiteral("StartingQty"), QStringLiteral("Group"), QStringLiteral("SalesPrice2"),
    QStringLiteral("ExtraDescr"), QStringLiteral("ModelNo")};

QString ColumnList(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted << QuoteIdentifier(c);
    return quoted.join(QStringLiteral(", "));
}

// "`A` = VALUES(`A`), ..." : a resent record replaces its earlier copy.
QString ReplaceColumns(const QStringList &columns)
{
    QStringList sets;
    for (const QString &c : columns)
        sets << QuoteIdentifier(c) + QStringLiteral(" = VALUES(") + QuoteIdentifier(c) + QLatin1Char(')');
    return sets.join(QStringLiteral(", "));
}

// Codes match as the server compares them: without regard to case or trailing blanks.
QString CodeKey(const QString &code)
{
    QString k = code;
    while (k.endsWith(QLatin1Char(' ')))
        k.chop(1);
    return k.toCaseFolded();
}

QVariantList RowValues(const QSqlQuery &q)
{
    QVariantList values;
    for (int i = 0; i < q.record().count(); ++i)
        values << q.value(i);
    return values;
}

// Creates this branch's copy of an item at the head office from the branch's own item.
HqStockCopy CreateCopy(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo, const QString &code, int today)
{
    QSqlQuery own = RunSql(local, QStringLiteral("SELECT ") + ColumnList(kStockCopyColumns)
                                      + QStringLiteral(", `BranchMainStockNo` FROM stock_db WHERE `LMStockNo` = ? "
                                                       "AND `BranchNo` IS NULL ORDER BY `Nr` LIMIT 1"), {code});
    QVariantList values;
    QVariant mainFromBranch;
    if (own.next()) {
        values = RowValues(own);
        mainFromBranch = values.takeLast();
    } else {
        for (const QString &c : kStockCopyColumns)
            values << (c == QLatin1String("LMStockNo") ? QVariant(code) : QVariant());
    }
    const QList<qlonglong> mains = Numbers(hq, QStringLiteral("SELECT `Nr` FROM stock_db WHERE `LMStockNo` = ? AND `BranchNo` IS NULL"), {code});
    const QVariant main = mains.size() == 1 ? QVariant(mains.first()) : mainFromBranch;
    values << today << today << branchNo << main;
    QSqlQuery ins = RunSql(hq, QStringLiteral("INSERT INTO stock_db (") + ColumnList(kStockCopyColumns)
                                   + QStringLiteral(", `DateCreated`, `DateChanged`, `BranchNo`, `BranchMainStockNo`) VALUES (")
                                   + Placeholders(int(values.size())) + QLatin1Char(')'), values);
    const int qtyAt = int(kStockCopyColumns.indexOf(QStringLiteral("Qty")));
    return {ins.lastInsertId().toLongLong(), Money::fromVariant(values.at(qtyAt)).toString()};
}

// The copies of the codes (by CodeKey), locked for the caller's transaction; made
// where missing, made afresh where there are several.
QHash<QString, HqStockCopy> FindCopies(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo,
                                      const QStringList &codes, int today)
{
    QHash<QString, HqStockCopy> found;
    if (codes.isEmpty())
        return found;
    QVariantList values{branchNo};
    for (const QString &c : codes)
        values << c;
    QHash<QString, int> count;
    NativeStatement &q = NativeSql::statement(hq, QStringLiteral("SELECT `Nr`, `LMStockNo`, `Qty` FROM stock_db WHERE `BranchNo` = ? "
                                                                 "AND `LMStockNo` IN (")
                                                      + Placeholders(int(codes.size())) + QStringLiteral(") ORDER BY `Nr` FOR UPDATE"));
    q.exec(values);
    while (q.next()) {
        const QString key = CodeKey(q.value(1).toString());
        ++count[key];
        found.insert(key, {q.value(0).toLongLong(), Money::fromVariant(q.value(2)).toString()});
    }
    for (const QString &code : codes) {
        const QString key = CodeKey(code);
        if (count.value(key) == 1)
            continue;
        if (count.value(key) > 1)
            RunSql(hq, QStringLiteral("DELETE FROM stock_db WHERE `BranchNo` = ? AND `LMStockNo` = ?"), {branchNo, code});
        found.insert(key, CreateCopy(local, hq, branchNo, code, today));
        count[key] = 1;
    }
    return found;
}

struct Line {
    QVariantList values; // Description, Price, Qty, Discount, CostPrice, LMStockNo, Comment
    QString code;
    Money qty;
};

class Sender {
public:
    Sender(const ExchangeSite &site, QSqlDatabase hq, Prompt &prompt, const OrderExchange &exchange, SendReport &report)
        : m_site(site), m_local(site.local), m_hq(std::move(hq)), m_prompt(prompt), m_exchange(exchange),
          m_branch(site.branchNumber()), m_report(report)
    {
    }

    // Each part stops on a database error (raised), the later parts do not run.
    void documents(const QList<qlonglong> &selected);
    void cashUps();
    void payments();

private:
    enum class Outcome { Sent, Skipped, Waiting };
    Outcome sendDocument(const QSqlQuery &doc);
    void giveBackEarlierCopy(const QVariant &invNo);
    void copyLines(qlonglong localNr, qlonglong hqNr, bool moveStock);

    const ExchangeSite &m_site;
    QSqlDatabase m_local;
    QSqlDatabase m_hq;
    Prompt &m_prompt;
    const OrderExchange &m_exchange;
    int m_branch;
    SendReport &m_report;
};

void Sender::documents(const QList<qlonglong> &selected)
{
    const QString read = QStringLiteral("SELECT `Nr`, `BranchNo`, `CUSet`, ") + ColumnList(kDocumentColumns)
                         + QStringLiteral(" FROM invoice_db WHERE `Nr` = ?");
    int done = 0;
    for (const qlonglong nr : selected) {
        QSqlQuery doc = RunSql(m_local, read, {nr});
        if (!doc.next()) {
            m_prompt.tell(QStringLiteral("Invoice not found, RUN STOPPED!"));
            return;
        }
        const QString invNo = doc.value(QStringLiteral("InvNo")).toString();
        Outcome outcome = Outcome::Skipped;
        try {
            RetryAfterDeadlock([&] { outcome = sendDocument(doc); });
        } catch (const DatabaseError &) {
            m_prompt.tell(QStringLiteral("Inv no: ") + invNo + QStringLiteral(" Rerun 'Send to hq' later or call support"));
            throw;
        }
        if (outcome == Outcome::Sent) {
            RunSql(m_local, QStringLiteral("UPDATE invoice_db SET `SyncHQ` = ? WHERE `Nr` = ?"), {m_site.today, nr});
            ++m_report.documents;
        } else if (outcome == Outcome::Waiting) {
            ++m_report.waiting;
        } else {
            m_report.skipped << QStringLiteral("Invoice skipped something went wrong ") + invNo;
        }
        m_prompt.progress(QStringLiteral("Invoices"), ++done, int(selected.size()));
    }
}

Sender::Outcome Sender::sendDocument(const QSqlQuery &doc)
{
    const qlonglong localNr = doc.value(0).toLongLong();
    // A document of another branch number would not be found under this one's at
    // the head office: it is left unsent and listed.
    if (doc.value(1).toInt() != m_branch)
        return Outcome::Skipped;
    const QString state = doc.value(QStringLiteral("InvClose")).toString();
    if (state == QLatin1String("GRNC") && !m_exchange.goodsReceived)
        return Outcome::Waiting;

    Transaction t(m_hq);
    if (state == QLatin1String("GRNC")) {
        m_exchange.goodsReceived(m_local, m_hq, localNr);
        t.commit();
        return Outcome::Sent;
    }
    const QVariant invNo = doc.value(QStringLiteral("InvNo"));
    giveBackEarlierCopy(invNo);

    QVariantList values;
    for (const QString &c : kDocumentColumns)
        values << doc.value(c);
    values << m_branch << QStringLiteral("") << m_site.today << m_branch << doc.value(2) << doc.value(2);
    // The statements of every document run prepared once per connection: one round trip each.
    NativeStatement &ins = NativeSql::statement(m_hq, QStringLiteral("INSERT INTO invoice_db (") + ColumnList(kDocumentColumns)
                                     + QStringLiteral(", `BranchNo`, `ShiftSet`, `SyncHQ`, `CUSet`) VALUES (")
                                     + Placeholders(int(kDocumentColumns.size()) + 3)
                                     // A cash-up sent before its document: its head-office number.
                                     + QStringLiteral(", COALESCE((SELECT `Nr` FROM cashup_db WHERE `SourceBranch` = ? "
                                                      "AND `SourceNr` = ?), ?))"));
    ins.exec(values);
    copyLines(localNr, qlonglong(ins.insertId()), state != QLatin1String("RecqC"));
    t.commit();
    return Outcome::Sent;
}

// An earlier copy of the document (a resend) gives back what its lines took from
// the stock copies, then goes with its lines. Locks the key, so a second sender
// of the same document waits for this one.
void Sender::giveBackEarlierCopy(const QVariant &invNo)
{
    NativeStatement &find = NativeSql::statement(m_hq, QStringLiteral("SELECT `Nr` FROM invoice_db WHERE `InvNo` = ? AND `BranchNo` = ? FOR UPDATE"));
    find.exec({invNo, m_branch});
    QList<qlonglong> earlier;
    while (find.next())
        earlier << find.value(0).toLongLong();
    for (const qlonglong nr : earlier) {
        RunSql(m_hq, QStringLiteral("UPDATE stock_db s JOIN (SELECT `StockNo`, SUM(`Qty`) AS q FROM invoiceitem_db "
                                    "WHERE `LinkId` = ? AND `StockNo` IS NOT NULL GROUP BY `StockNo`) l ON s.`Nr` = l.`StockNo` "
                                    "SET s.`Qty` = s.`Qty` + l.q"), {nr});
        RunSql(m_hq, QStringLiteral("DELETE FROM invoiceitem_db WHERE `LinkId` = ?"), {nr});
        RunSql(m_hq, QStringLiteral("DELETE FROM invoice_db WHERE `Nr` = ?"), {nr});
    }
}

void Sender::copyLines(qlonglong localNr, qlonglong hqNr, bool moveStock)
{
    QList<Line> lines;
    QStringList codes;
    QSqlQuery q = RunSql(m_local, QStringLiteral("SELECT `Description`, `Price`, `Qty`, `Discount`, `CostPrice`, `LMStockNo`, `Comment` "
                                                 "FROM invoiceitem_db WHERE `LinkId` = ? ORDER BY `Nr`"), {localNr});
    while (q.next()) {
        Line line{RowValues(q), q.value(5).toString(), Money::fromVariant(q.value(2))};
        if (moveStock && !line.code.trimmed().isEmpty() && !codes.contains(line.code, Qt::CaseInsensitive))
            codes << line.code;
        lines << line;
    }
    if (lines.isEmpty())
        return;
    const QHash<QString, HqStockCopy> copies = FindCopies(m_local, m_hq, m_branch, codes, m_site.today);

    QVariantList values;
    std::map<qlonglong, Money> left; // copy Nr -> quantity after this document
    for (const Line &line : lines) {
        values << line.values.mid(0, 3) << hqNr << line.values.mid(3);
        const auto copy = copies.constFind(CodeKey(line.code));
        if (!moveStock || line.code.trimmed().isEmpty() || copy == copies.constEnd()) {
            values << QVariant();
            continue;
        }
        values << copy->nr;
        auto it = left.find(copy->nr);
        if (it == left.end())
            it = left.emplace(copy->nr, Money::fromVariant(copy->qty)).first;
        it->second -= line.qty;
    }
    NativeSql::exec(m_hq, QStringLiteral("INSERT INTO invoiceitem_db (`Description`, `Price`, `Qty`, `LinkId`, `Discount`, `CostPrice`, "
                                "`LMStockNo`, `Comment`, `StockNo`) VALUES ") + RowPlaceholders(int(lines.size()), 9), values);
    if (left.empty())
        return;
    // The quantities read under lock, less what was sold, written as numbers.
    QString cases;
    QVariantList set;
    QVariantList where;
    for (const auto &[nr, qty] : left) {
        cases += QStringLiteral(" WHEN ? THEN ?");
        set << nr << qty.toString();
        where << nr;
    }
    NativeSql::exec(m_hq, QStringLiteral("UPDATE stock_db SET `Qty` = CASE `Nr`") + cases + QStringLiteral(" END WHERE `Nr` IN (")
                     + Placeholders(int(where.size())) + QLatin1Char(')'), set + where);
}

void Sender::cashUps()
{
    const QList<qlonglong> selected = Numbers(m_local, QStringLiteral("SELECT `Nr` FROM cashup_db WHERE `SyncHQ` IS NULL ORDER BY `Nr`"));
    const QString read = QStringLiteral("SELECT ") + ColumnList(kCashUpColumns) + QStringLiteral(" FROM cashup_db WHERE `Nr` = ?");
    const QString upsert = QStringLiteral("INSERT INTO cashup_db (") + ColumnList(kCashUpColumns)
                           + QStringLiteral(", `SourceBranch`, `SourceNr`) VALUES (") + Placeholders(int(kCashUpColumns.size()) + 2)
                           + QStringLiteral(") ON DUPLICATE KEY UPDATE ") + ReplaceColumns(kCashUpColumns);
    int done = 0;
    for (const qlonglong nr : selected) {
        QSqlQuery row = RunSql(m_local, read, {nr});
        if (!row.next()) {
            m_prompt.tell(QStringLiteral("Cash up not found, run stopped!"));
            return;
        }
        const QList<qlonglong> invNos = Numbers(m_local, QStringLiteral("SELECT `InvNo` FROM invoice_db WHERE `CUSet` = ?"), {nr});
        RetryAfterDeadlock([&] {
            Transaction t(m_hq);
            RunSql(m_hq, upsert, RowValues(row) << m_branch << nr);
            const QVariant hqNr = SqlValue(m_hq, QStringLiteral("SELECT `Nr` FROM cashup_db WHERE `SourceBranch` = ? AND `SourceNr` = ?"),
                                           {m_branch, nr});
            // The documents this cash-up took, by their numbers: the head office's
            // cash-up numbers and the branch's never meet.
            for (qsizetype i = 0; i < invNos.size(); i += 500) {
                const QList<qlonglong> part = invNos.mid(i, 500);
                QVariantList values{hqNr, m_branch};
                for (const qlonglong n : part)
                    values << n;
                RunSql(m_hq, QStringLiteral("UPDATE invoice_db SET `CUSet` = ? WHERE `BranchNo` = ? AND `InvNo` IN (")
                                 + Placeholders(int(part.size())) + QLatin1Char(')'), values);
            }
            t.commit();
        });
        RunSql(m_local, QStringLiteral("UPDATE cashup_db SET `SyncHQ` = ? WHERE `Nr` = ?"), {m_site.today, nr});
        ++m_report.cashUps;
        m_prompt.progress(QStringLiteral("Cash Up"), ++done, int(selected.size()));
    }
}

void Sender::payments()
{
    const QString read = QStringLiteral("SELECT `Nr`, ") + ColumnList(kPaymentColumns) + QStringLiteral(" FROM trans_db WHERE `SyncHQ` IS NULL ORDER BY `Nr`");
    const QString upsert = QStringLiteral("INSERT INTO trans_db (") + ColumnList(kPaymentColumns)
                           + QStringLiteral(", `SyncHQ`, `SourceBranch`, `SourceNr`) VALUES (") + Placeholders(int(kPaymentColumns.size()) + 3)
                           + QStringLiteral(") ON DUPLICATE KEY UPDATE ") + ReplaceColumns(QStringList(kPaymentColumns) << QStringLiteral("SyncHQ"));
    QList<QVariantList> rows;
    QSqlQuery q = RunSql(m_local, read);
    while (q.next())
        rows << RowValues(q);
    int done = 0;
    for (const QVariantList &row : rows) {
        const QVariant nr = row.first();
        // One statement: the head office holds the payment once, whether new or resent.
        RetryAfterDeadlock([&] { RunSql(m_hq, upsert, row.mid(1) << m_site.today << m_branch << nr); });
        RunSql(m_local, QStringLiteral("UPDATE trans_db SET `SyncHQ` = ? WHERE `Nr` = ?"), {m_site.today, nr});
        ++m_report.payments;
        m_prompt.progress(QStringLiteral("Lay buy Payments"), ++done, int(rows.size()));
    }
}

// The checks before connecting; false when the run stops.
bool MaySend(const ExchangeSite &site, HqLink &link, Prompt &prompt)
{
    if (SqlValue(site.local, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE `InvClose` = 'Close' AND `CUSet` IS NULL "
                                            "AND `InvTotal` <> 0")).toInt() > 0) {
        prompt.tell(QStringLiteral("Cash up first!"));
        return false;
    }
    if (site.rights < 3) {
        prompt.tell(kNoPermisionA);
        return false;
    }
    if (site.branchNumber() == 0) {
        prompt.tell(QStringLiteral("Add Branch Detail in setup!"));
        return false;
    }
    if (site.hqAddress.trimmed().isEmpty()) {
        prompt.tell(QStringLiteral("No HQ Address in setup!"));
        return false;
    }
    const int replies = link.ping();
    prompt.tell(PingMessage(replies));
    if (replies < 5 && !prompt.ask(QStringLiteral("You have a very slow connection do you want to continue?")))
        return false;
    return prompt.ask(QStringLiteral("Are you sure you want to send Invoices, ARE YOUR INTERNET CONNECTION ACTIVE!"));
}

} // namespace

HqStockCopy FindHqBranchStock(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo, const QString &code, int today)
{
    return FindCopies(local, hq, branchNo, {code}, today).value(CodeKey(code));
}

SendReport SendToHeadOffice(const ExchangeSite &site, HqLink &link, Prompt &prompt, const OrderExchange &exchange)
{
    SendReport report;
    if (!MaySend(site, link, prompt))
        return report;
    const QString list = QStringLiteral("(") + Placeholders(int(kSentStates.size())) + QLatin1Char(')');
    QVariantList states;
    for (const QString &s : kSentStates)
        states << s;
    const QList<qlonglong> selected = Numbers(site.local, QStringLiteral("SELECT `Nr` FROM invoice_db WHERE `SyncHQ` IS NULL AND `InvClose` IN ")
                                                              + list + QStringLiteral(" ORDER BY `InvNo`, `Nr`"), states);
    HqSession session(link);
    const std::optional<QSqlDatabase> opened = OpenHeadOffice(link, prompt, QStringLiteral("Can't connect to HQ, Please try again later!"));
    if (!opened)
        return report;
    const QSqlDatabase hq = *opened;
    report.ran = true;
    try {
        if (!HqSchemaCurrent(hq)) {
            prompt.tell(kHqSchemaOld);
            return report;
        }
        if (SqlValue(hq, QStringLiteral("SELECT COUNT(*) FROM branch_db WHERE `Nr` = ?"), {site.branchNumber()}).toInt() == 0) {
            prompt.tell(QStringLiteral("Branch %1 is not in the head office's branch list: add it there first.").arg(site.branchNumber()));
            return report;
        }
        Sender sender(site, hq, prompt, exchange, report);
        sender.documents(selected);
        sender.cashUps();
        if (site.layBuys)
            sender.payments();
        if (exchange.orders)
            exchange.orders(site.local, hq);
        RunSql(hq, QStringLiteral("UPDATE branch_db SET `LastSync` = ? WHERE `Nr` = ?"), {site.today, site.branchNumber()});
    } catch (const MostrelError &e) {
        prompt.progressDone();
        prompt.error(e.message());
        return report;
    }
    prompt.progressDone();
    if (!report.skipped.isEmpty())
        prompt.tell(QStringLiteral("Not sent, these stay for the next run:\n") + report.skipped.join(QLatin1Char('\n')));
    prompt.tell(QStringLiteral("Finished sending Invoices / Transactions!"));
    return report;
}
