#include "SendToHq.h"

#include "ExchangeSql.h"
#include "HqConnection.h"
#include "core/Database.h"
#include "core/Errors.h"
#include "core/UnitOfWork.h"
#include "core/Money.h"
#include "core/NativeSql.h"
#include "core/Ping.h"
#include "core/Prompt.h"
#include "core/Rights.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <map>
#include <utility>

namespace {

const QStringList kSentStates{QStringLiteral("Close"), QStringLiteral("LaybC"), QStringLiteral("LaybO"),
                              QStringLiteral("RecqC"), QStringLiteral("GRNC")};

// Documents of one kind share a counter at the branch, and so their numbers:
// sales and lay-buys the sales counter, requisitions the purchase counter. A
// document of another kind may carry the same number.
const QList<QStringList> kKinds{
    {QStringLiteral("Close"), QStringLiteral("LaybO"), QStringLiteral("LaybC")},
    {QStringLiteral("RecqO"), QStringLiteral("RecqC"), QStringLiteral("RecqR")},
    {QStringLiteral("GRNO"), QStringLiteral("GRNC")}};

// The states of the kind the state belongs to (the state alone for any other).
QStringList KindOf(const QString &state)
{
    for (const QStringList &kind : kKinds)
        if (kind.contains(state))
            return kind;
    return {state};
}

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
    // The record is built afresh on each call: read its width once.
    const int width = q.record().count();
    QVariantList values;
    values.reserve(width);
    for (int i = 0; i < width; ++i)
        values << q.value(i);
    return values;
}

// Creates this branch's copy of an item at the head office from the branch's own
// item. The copy is counted on the branch's row first: another maker of the same
// copy waits there (one server) or loses and runs again (a cluster), so it is
// looked for once more, and a copy that maker made meanwhile is taken instead.
HqStockCopy CreateCopy(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo, const QString &code, int today)
{
    CountStockCopy(hq, branchNo);
    QSqlQuery made = RunSql(hq, QStringLiteral("SELECT `Nr`, `Qty` FROM stock_db FORCE INDEX (`LMStockNoInd`) "
                                               "WHERE `BranchNo` = ? AND `LMStockNo` = ? FOR UPDATE"), {branchNo, code});
    if (made.next())
        return {made.value(0).toLongLong(), Money::fromVariant(made.value(1)).toString()};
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

// One statement setting each stock copy's `Qty` by its key: `then` is the new
// value, with "?" standing for the copy's quantity in the map.
std::pair<QString, QVariantList> SetCopyQuantities(const std::map<qlonglong, Money> &quantities, const QString &then)
{
    QString cases;
    QVariantList set;
    QVariantList where;
    for (const auto &[nr, qty] : quantities) {
        cases += QStringLiteral(" WHEN ? THEN ") + then;
        set << nr << qty.toString();
        where << nr;
    }
    return {QStringLiteral("UPDATE stock_db SET `Qty` = CASE `Nr`") + cases + QStringLiteral(" END WHERE `Nr` IN (")
                + Placeholders(int(where.size())) + QLatin1Char(')'),
            set + where};
}

struct CopyRow {
    qlonglong nr;
    QString code;
    QVariant qty;
};

// The copies of the codes (by CodeKey) from their rows read under lock; made where
// missing, made afresh where there are several.
QHash<QString, HqStockCopy> CompleteCopies(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo,
                                           const QStringList &codes, int today, const QList<CopyRow> &rows)
{
    QHash<QString, HqStockCopy> found;
    QHash<QString, int> count;
    for (const CopyRow &row : rows) {
        const QString key = CodeKey(row.code);
        ++count[key];
        found.insert(key, {row.nr, Money::fromVariant(row.qty).toString()});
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

// "SELECT `Nr`, `LMStockNo`, `Qty` ... FOR UPDATE" of this branch's copies of the
// codes, by their index whatever the table's size: a locking read that scans the
// table locks every row it passes, and on a cluster node every write of the other
// nodes to any of them then aborts the read's transaction.
QString CopiesSql(int codes, const QString &leading = {})
{
    return QStringLiteral("SELECT ") + leading + QStringLiteral("`Nr`, `LMStockNo`, `Qty` FROM stock_db FORCE INDEX (`LMStockNoInd`) "
                                                                "WHERE `BranchNo` = ? AND `LMStockNo` IN (")
           + Placeholders(codes) + QStringLiteral(") FOR UPDATE");
}

// The copies of the codes, locked for the caller's transaction.
QHash<QString, HqStockCopy> FindCopies(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo,
                                      const QStringList &codes, int today)
{
    if (codes.isEmpty())
        return {};
    NativeStatement &q = NativeSql::statement(hq, CopiesSql(int(codes.size())));
    q.exec(QVariantList{branchNo} + QVariantList(codes.begin(), codes.end()));
    QList<CopyRow> rows;
    while (q.next())
        rows << CopyRow{q.value(0).toLongLong(), q.value(1).toString(), q.value(2)};
    return CompleteCopies(local, hq, branchNo, codes, today, rows);
}

struct Line {
    QVariantList values; // Description, Price, Qty, Discount, CostPrice, LMStockNo, Comment
    QString code;
    Money qty;
};

// A document as read at the branch: its head (Nr, BranchNo, CUSet, then the
// copied columns) and its lines in their order.
struct Document {
    QVariantList head;
    QList<Line> lines;
};

constexpr int kHeadNr = 0;
constexpr int kHeadBranch = 1;
constexpr int kHeadCashUp = 2;
constexpr int kHeadColumns = 3; // where kDocumentColumns start
const int kHeadInvNo = kHeadColumns + int(kDocumentColumns.indexOf(QStringLiteral("InvNo")));
const int kHeadState = kHeadColumns + int(kDocumentColumns.indexOf(QStringLiteral("InvClose")));

// Documents are read at the branch this many at a time (two statements a batch)
// and marked sent together, at the end of a batch and whenever this long has
// passed since the last mark: a run cut off loses at most that much of its marks
// (those documents are sent again and their copies replaced), and on a slow link,
// where a group of documents (below) takes longer than that, each group is marked
// as soon as it is sent.
constexpr int kBatch = 100;
constexpr qint64 kMarkWithinMs = 100;
// On a cluster documents go to the head office up to kSendGroup to a transaction
// (a goods received notice alone); a group cut off is rolled back whole and sent
// again. A group that met a deadlock or a conflict (another workstation sending
// the same records) or lost its node goes again one document at a time, and the
// groups grow back as commits go through undisturbed.

QVariantList NumberValues(const QList<qlonglong> &numbers)
{
    QVariantList values;
    for (const qlonglong n : numbers)
        values << n;
    return values;
}

QVariantList RowValues(const NativeStatement &q, int from, int width)
{
    QVariantList values;
    values.reserve(width - from);
    for (int i = from; i < width; ++i)
        values << q.value(i);
    return values;
}

// The documents of the numbers with their lines, by number (missing ones left out).
// Values are read as text, which the head office's columns take back exactly.
QHash<qlonglong, Document> ReadDocuments(const QSqlDatabase &local, const QList<qlonglong> &nrs)
{
    const QVariantList values = NumberValues(nrs);
    const QString in = QStringLiteral(" IN (") + Placeholders(int(nrs.size())) + QLatin1Char(')');
    QHash<qlonglong, Document> docs;
    NativeStatement &heads = NativeSql::statement(local, QStringLiteral("SELECT `Nr`, `BranchNo`, `CUSet`, ") + ColumnList(kDocumentColumns)
                                                             + QStringLiteral(" FROM invoice_db WHERE `Nr`") + in);
    heads.exec(values);
    while (heads.next())
        docs[heads.value(kHeadNr).toLongLong()].head = RowValues(heads, 0, kHeadColumns + int(kDocumentColumns.size()));
    NativeStatement &lines = NativeSql::statement(local, QStringLiteral("SELECT `LinkId`, `Description`, `Price`, `Qty`, `Discount`, "
                                                                        "`CostPrice`, `LMStockNo`, `Comment` FROM invoiceitem_db WHERE `LinkId`")
                                                             + in + QStringLiteral(" ORDER BY `LinkId`, `Nr`"));
    lines.exec(values);
    while (lines.next()) {
        const auto doc = docs.find(lines.value(0).toLongLong());
        if (doc != docs.end())
            doc->lines << Line{RowValues(lines, 1, 8), lines.value(6).toString(), Money::fromVariant(lines.value(3))};
    }
    return docs;
}

// The distinct stock codes of the lines (without regard to case), blanks left out.
QStringList StockCodes(const QList<Line> &lines)
{
    QStringList codes;
    for (const Line &line : lines) {
        if (!line.code.trimmed().isEmpty() && !codes.contains(line.code, Qt::CaseInsensitive))
            codes << line.code;
    }
    return codes;
}

// The documents a branch cash-up took: their numbers at the branch (the source
// key of their copies) and, for copies of old without a key, their document
// numbers by kind (by the kind's first state).
struct TakenDocuments {
    QList<qlonglong> nrs;
    QHash<QString, QList<qlonglong>> numbersByKind;
};

TakenDocuments TakenBy(const QSqlDatabase &local, qlonglong cashUp)
{
    TakenDocuments taken;
    QSqlQuery q = RunSql(local, QStringLiteral("SELECT `Nr`, `InvNo`, `InvClose` FROM invoice_db WHERE `CUSet` = ?"), {cashUp});
    while (q.next()) {
        taken.nrs << q.value(0).toLongLong();
        taken.numbersByKind[KindOf(q.value(2).toString()).first()] << q.value(1).toLongLong();
    }
    return taken;
}

// Statements over a long list of numbers go in parts of this many.
constexpr qsizetype kListPart = 500;

class Sender {
public:
    // groupLimit: documents to a head-office transaction, at most.
    Sender(const ExchangeSite &site, HqConnection &hq, Prompt &prompt, const OrderExchange &exchange, SendReport &report,
           int groupLimit)
        : m_site(site), m_local(site.local), m_node(hq), m_hq(hq.database()), m_prompt(prompt), m_exchange(exchange),
          m_branch(site.branchNumber()), m_report(report), m_groupLimit(groupLimit), m_groupSize(groupLimit)
    {
    }

    // Each part stops on a database error (raised), the later parts do not run.
    // selected: the documents' numbers at the branch, with their document numbers.
    void documents(const QList<std::pair<qlonglong, qlonglong>> &selected);
    void cashUps();
    void payments();

private:
    enum class Outcome { Sent, Skipped, Waiting, Unsent };
    // What one attempt at a group of documents did: taken into the report only
    // once the attempt has ended, so a group run again reports nothing twice.
    struct GroupResult {
        QList<Outcome> outcomes; // in the group's order
        QStringList notes;
        QStringList skipped;
    };
    // False when the run stops (a selected document has gone).
    bool sendBatch(const QList<qlonglong> &batch, int &done, int total);
    QHash<qlonglong, QList<qlonglong>> keylessCopies(const QHash<qlonglong, Document> &docs);
    // How many of the group's first documents went (at least one).
    qsizetype sendGroup(const QList<const Document *> &group, const QHash<qlonglong, QList<qlonglong>> &keyless,
                        QList<qlonglong> &sent, int &done, int total);
    Outcome sendDocument(const Document &doc, const QList<qlonglong> &keyless, GroupResult &result);
    struct Locked {
        QHash<QString, HqStockCopy> copies;
        QVariant cashUp; // the head office's number of the document's cash-up, when sent before it
        bool convertedAtHq = false; // the earlier copy is a requisition the head office has converted
    };
    Locked lockEarlierCopyAndStock(const QVariant &docNr, const QList<qlonglong> &keyless, const QVariant &cashUp,
                                   const QStringList &codes);
    void giveBack(const QList<qlonglong> &earlier);
    void copyLines(const QList<Line> &lines, qlonglong hqNr, const QHash<QString, HqStockCopy> &copies);
    void markSent(QList<qlonglong> &nrs);
    void pointAtCashUp(const QVariant &hqNr, const TakenDocuments &taken);

    const ExchangeSite &m_site;
    QSqlDatabase m_local;
    HqConnection &m_node; // every unit of work on the head office runs through it
    QSqlDatabase m_hq;    // its connection, whichever node that is on
    Prompt &m_prompt;
    const OrderExchange &m_exchange;
    int m_branch;
    SendReport &m_report;
    // The head office may hold copies of this run's documents made before documents
    // carried their source key (or by a branch still on an older program).
    bool m_keylessPossible = false;
    const int m_groupLimit;
    int m_groupSize;
    const QString m_insertDocument = QStringLiteral("INSERT INTO invoice_db (") + ColumnList(kDocumentColumns)
                                     + QStringLiteral(", `BranchNo`, `ShiftSet`, `SyncHQ`, `CUSet`, `SourceBranch`, `SourceNr`) VALUES (")
                                     + Placeholders(int(kDocumentColumns.size()) + 6) + QLatin1Char(')');
};

void Sender::documents(const QList<std::pair<qlonglong, qlonglong>> &selected)
{
    if (selected.isEmpty())
        return;
    QList<qlonglong> nrs;
    qlonglong lowest = selected.first().second;
    qlonglong highest = lowest;
    for (const auto &[nr, invNo] : selected) {
        nrs << nr;
        lowest = std::min(lowest, invNo);
        highest = std::max(highest, invNo);
    }
    // One look over the run's numbers (by the index of document numbers); only
    // when it finds keyless copies are the batches' numbers looked up as well.
    m_keylessPossible = m_node.run([&] {
        return SqlValue(m_hq, QStringLiteral("SELECT EXISTS (SELECT 1 FROM invoice_db WHERE `InvNo` BETWEEN ? AND ? "
                                             "AND `BranchNo` = ? AND `SourceNr` IS NULL)"),
                        {lowest, highest, m_branch}).toInt() != 0;
    });
    int done = 0;
    for (qsizetype from = 0; from < nrs.size(); from += kBatch) {
        if (!sendBatch(nrs.mid(from, kBatch), done, int(nrs.size())))
            return;
    }
}

// A copy made before documents carried their source key is found once by what
// identified it then, the document number and this branch, and by the kind of
// document (numbers are shared across kinds); the resend replaces it with a
// keyed copy. By branch document, the head office's numbers of such copies.
QHash<qlonglong, QList<qlonglong>> Sender::keylessCopies(const QHash<qlonglong, Document> &docs)
{
    QHash<qlonglong, QList<qlonglong>> found;
    if (!m_keylessPossible || docs.isEmpty())
        return found;
    QMultiHash<QString, qlonglong> byNumber; // document number -> branch documents
    QVariantList numbers;
    for (auto it = docs.cbegin(); it != docs.cend(); ++it) {
        const QString invNo = it->head.at(kHeadInvNo).toString();
        if (!byNumber.contains(invNo))
            numbers << invNo;
        byNumber.insert(invNo, it.key());
    }
    QSqlQuery q = m_node.run([&] {
        return RunSql(m_hq, QStringLiteral("SELECT `Nr`, `InvNo`, `InvClose` FROM invoice_db WHERE `BranchNo` = ? AND `SourceNr` IS NULL "
                                           "AND `InvNo` IN (") + Placeholders(int(numbers.size())) + QLatin1Char(')'),
                      QVariantList{m_branch} + numbers);
    });
    while (q.next()) {
        const QStringList kind = KindOf(q.value(2).toString());
        for (const qlonglong nr : byNumber.values(q.value(1).toString()))
            if (kind.contains(docs.constFind(nr)->head.at(kHeadState).toString()))
                found[nr] << q.value(0).toLongLong();
    }
    return found;
}

bool Sender::sendBatch(const QList<qlonglong> &batch, int &done, int total)
{
    const QHash<qlonglong, Document> docs = ReadDocuments(m_local, batch);
    const QHash<qlonglong, QList<qlonglong>> keyless = keylessCopies(docs);
    QList<qlonglong> sent; // committed at the head office, not yet marked here
    QElapsedTimer sinceMark;
    sinceMark.start();
    try {
        for (qsizetype from = 0; from < batch.size();) {
            // The next documents up to the group's size; a goods received notice
            // alone, as its exchange may roll its work back.
            QList<const Document *> group;
            for (qsizetype i = from; i < batch.size() && group.size() < m_groupSize; ++i) {
                const auto doc = docs.constFind(batch.at(i));
                if (doc == docs.constEnd())
                    break;
                const bool alone = doc->head.at(kHeadState).toString() == QLatin1String("GRNC");
                if (alone && !group.isEmpty())
                    break;
                group << &*doc;
                if (alone)
                    break;
            }
            if (group.isEmpty()) { // the document at `from` has gone
                markSent(sent);
                m_prompt.tell(QStringLiteral("Invoice not found, RUN STOPPED!"));
                return false;
            }
            from += sendGroup(group, keyless, sent, done, total);
            if (sinceMark.hasExpired(kMarkWithinMs)) {
                markSent(sent);
                sinceMark.start();
            }
        }
        markSent(sent);
    } catch (...) {
        // What the head office committed before the stop is marked when the branch's
        // database still answers; otherwise the next run sends it again and its
        // copy is replaced.
        try {
            markSent(sent);
        } catch (const MostrelError &) {
        }
        throw;
    }
    return true;
}

// The group's documents in one head-office transaction; after a conflict, or on
// the next node, its first document alone (nothing of a group cut off stays there).
qsizetype Sender::sendGroup(const QList<const Document *> &group, const QHash<qlonglong, QList<qlonglong>> &keyless,
                            QList<qlonglong> &sent, int &done, int total)
{
    GroupResult result;
    const Document *current = group.first();
    qsizetype size = group.size();
    int attempts = 0;
    try {
        m_node.run([&] {
            if (++attempts > 1)
                size = 1;
            result = {};
            Transaction t(m_hq);
            for (qsizetype i = 0; i < size; ++i) {
                current = group.at(i);
                result.outcomes << sendDocument(*current, keyless.value(current->head.at(kHeadNr).toLongLong()), result);
            }
            if (!result.outcomes.contains(Outcome::Unsent))
                t.commit();
        });
    } catch (const DatabaseError &) {
        m_prompt.tell(QStringLiteral("Inv no: ") + current->head.at(kHeadInvNo).toString()
                      + QStringLiteral(" Rerun 'Send to hq' later or call support"));
        throw;
    }
    m_groupSize = attempts > 1 ? 1 : std::min(m_groupLimit, m_groupSize * 2);
    m_report.notes << result.notes;
    m_report.skipped << result.skipped;
    for (qsizetype i = 0; i < size; ++i) {
        if (result.outcomes.at(i) == Outcome::Sent)
            sent << group.at(i)->head.at(kHeadNr).toLongLong();
        else if (result.outcomes.at(i) == Outcome::Waiting)
            ++m_report.waiting;
        m_prompt.progress(QStringLiteral("Invoices"), ++done, total);
    }
    return size;
}

void Sender::markSent(QList<qlonglong> &nrs)
{
    if (nrs.isEmpty())
        return;
    RunSql(m_local, QStringLiteral("UPDATE invoice_db SET `SyncHQ` = ? WHERE `Nr` IN (") + Placeholders(int(nrs.size())) + QLatin1Char(')'),
           QVariantList{m_site.today} + NumberValues(nrs));
    m_report.documents += int(nrs.size());
    nrs.clear();
}

// Inside the group's transaction.
Sender::Outcome Sender::sendDocument(const Document &doc, const QList<qlonglong> &keyless, GroupResult &result)
{
    // A document of another branch number would not be found under this one's at
    // the head office: it is left unsent and listed.
    if (doc.head.at(kHeadBranch).toInt() != m_branch) {
        result.skipped << QStringLiteral("Invoice skipped something went wrong ") + doc.head.at(kHeadInvNo).toString();
        return Outcome::Skipped;
    }
    const QString state = doc.head.at(kHeadState).toString();
    if (state == QLatin1String("GRNC") && !m_exchange.goodsReceived)
        return Outcome::Waiting;

    if (state == QLatin1String("GRNC")) {
        const GoodsReceivedSent r = m_exchange.goodsReceived(m_local, m_hq, doc.head.at(kHeadNr).toLongLong());
        if (!r.note.isEmpty())
            (r.sent ? result.notes : result.skipped) << r.note;
        // Unsent: its group (the notice alone) is rolled back and it stays for the next run.
        return r.sent ? Outcome::Sent : Outcome::Unsent;
    }
    const QVariant cashUp = doc.head.at(kHeadCashUp);
    const QVariant nr = doc.head.at(kHeadNr);
    const Locked locked = lockEarlierCopyAndStock(nr, keyless, cashUp,
                                                  state == QLatin1String("RecqC") ? QStringList() : StockCodes(doc.lines));
    // A requisition sent again after the head office turned it into an order or a
    // purchase: its copy there keeps its converted state, so it is not offered for
    // converting a second time. The branch's copy is closed and cannot differ.
    if (locked.convertedAtHq && state == QLatin1String("RecqC"))
        return Outcome::Sent;

    // The statements of every document run prepared once per connection: one round trip each.
    NativeStatement &ins = NativeSql::statement(m_hq, m_insertDocument);
    ins.exec(doc.head.mid(kHeadColumns) << m_branch << QStringLiteral("") << m_site.today
             << (locked.cashUp.isNull() ? cashUp : locked.cashUp) << m_branch << nr);
    copyLines(doc.lines, qlonglong(ins.insertId()), locked.copies);
    return Outcome::Sent;
}

// One statement locks the document's earlier copy (a resend, found by its source
// key, or a keyless copy of old) and this branch's stock copies of the codes, and
// finds the head office's number of the document's cash-up (sent before it). The
// key stays locked, so a second sender of the same document waits for this one.
// An earlier copy gives back what its lines took from the stock copies and goes
// with its lines; the copies are then read again.
Sender::Locked Sender::lockEarlierCopyAndStock(const QVariant &docNr, const QList<qlonglong> &keyless, const QVariant &cashUp,
                                               const QStringList &codes)
{
    QString sql = QStringLiteral("(SELECT 0, `Nr`, `InvClose`, NULL FROM invoice_db WHERE `SourceBranch` = ? AND `SourceNr` = ? FOR UPDATE) UNION ALL ");
    QVariantList values{m_branch, docNr};
    if (!keyless.isEmpty()) {
        // Still keyless under lock: another sender may have replaced it meanwhile.
        sql += QStringLiteral("(SELECT 0, `Nr`, `InvClose`, NULL FROM invoice_db WHERE `Nr` IN (") + Placeholders(int(keyless.size()))
               + QStringLiteral(") AND `SourceNr` IS NULL FOR UPDATE) UNION ALL ");
        values << NumberValues(keyless);
    }
    sql += QStringLiteral("(SELECT 1, `Nr`, NULL, NULL FROM cashup_db WHERE `SourceBranch` = ? AND `SourceNr` = ?)");
    values << m_branch << cashUp;
    if (!codes.isEmpty()) {
        sql += QStringLiteral(" UNION ALL (") + CopiesSql(int(codes.size()), QStringLiteral("2, ")) + QLatin1Char(')');
        values << m_branch << QVariantList(codes.begin(), codes.end());
    }
    NativeStatement &q = NativeSql::statement(m_hq, sql);
    q.exec(values);
    Locked locked;
    QList<qlonglong> earlier;
    QList<CopyRow> rows;
    while (q.next()) {
        const int part = q.value(0).toInt();
        if (part == 0) {
            earlier << q.value(1).toLongLong();
            locked.convertedAtHq = locked.convertedAtHq || q.value(2).toString() == QLatin1String("RecqR");
        } else if (part == 1)
            locked.cashUp = q.value(1).toLongLong();
        else
            rows << CopyRow{q.value(1).toLongLong(), q.value(2).toString(), q.value(3)};
    }
    if (locked.convertedAtHq)
        return locked; // kept as it is (see sendDocument)
    if (earlier.isEmpty()) {
        locked.copies = CompleteCopies(m_local, m_hq, m_branch, codes, m_site.today, rows);
    } else {
        giveBack(earlier);
        locked.copies = FindCopies(m_local, m_hq, m_branch, codes, m_site.today);
    }
    return locked;
}

// Every row is changed by its key: a statement that scans a table to find its rows
// locks every row it passes (the branches sending beside it would wait for them,
// and on a cluster node every write of the other nodes to them would abort this
// transaction).
void Sender::giveBack(const QList<qlonglong> &earlier)
{
    for (const qlonglong nr : earlier) {
        QVariantList lines;
        std::map<qlonglong, Money> taken; // stock copy -> quantity its lines took
        QSqlQuery q = RunSql(m_hq, QStringLiteral("SELECT `Nr`, `StockNo`, `Qty` FROM invoiceitem_db FORCE INDEX (`LinkInd`) "
                                                  "WHERE `LinkId` = ?"), {nr});
        while (q.next()) {
            lines << q.value(0);
            if (!q.value(1).isNull())
                taken[q.value(1).toLongLong()] += Money::fromVariant(q.value(2));
        }
        if (!taken.empty()) {
            const auto [sql, values] = SetCopyQuantities(taken, QStringLiteral("COALESCE(`Qty`, 0) + ?"));
            RunSql(m_hq, sql, values);
        }
        if (!lines.isEmpty())
            RunSql(m_hq, QStringLiteral("DELETE FROM invoiceitem_db WHERE `Nr` IN (") + Placeholders(int(lines.size())) + QLatin1Char(')'),
                   lines);
        RunSql(m_hq, QStringLiteral("DELETE FROM invoice_db WHERE `Nr` = ?"), {nr});
    }
}

void Sender::copyLines(const QList<Line> &lines, qlonglong hqNr, const QHash<QString, HqStockCopy> &copies)
{
    if (lines.isEmpty())
        return;
    QVariantList values;
    std::map<qlonglong, Money> left; // copy Nr -> quantity after this document
    for (const Line &line : lines) {
        values << line.values.mid(0, 3) << hqNr << line.values.mid(3);
        const auto copy = line.code.trimmed().isEmpty() ? copies.constEnd() : copies.constFind(CodeKey(line.code));
        if (copy == copies.constEnd()) {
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
    const auto [sql, quantities] = SetCopyQuantities(left, QStringLiteral("?"));
    NativeSql::exec(m_hq, sql, quantities);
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
        const TakenDocuments taken = TakenBy(m_local, nr);
        m_node.run([&] {
            Transaction t(m_hq);
            RunSql(m_hq, upsert, RowValues(row) << m_branch << nr);
            const QVariant hqNr = SqlValue(m_hq, QStringLiteral("SELECT `Nr` FROM cashup_db WHERE `SourceBranch` = ? AND `SourceNr` = ?"),
                                           {m_branch, nr});
            pointAtCashUp(hqNr, taken);
            t.commit();
        });
        RunSql(m_local, QStringLiteral("UPDATE cashup_db SET `SyncHQ` = ? WHERE `Nr` = ?"), {m_site.today, nr});
        ++m_report.cashUps;
        m_prompt.progress(QStringLiteral("Cash Up"), ++done, int(selected.size()));
    }
}

// The head office's copies of the documents a cash-up took point at its head-office
// number: the head office's cash-up numbers and the branch's never meet. Found
// by their indexes whatever the table's size (see giveBack).
void Sender::pointAtCashUp(const QVariant &hqNr, const TakenDocuments &taken)
{
    for (qsizetype i = 0; i < taken.nrs.size(); i += kListPart) {
        const QList<qlonglong> part = taken.nrs.mid(i, kListPart);
        RunSql(m_hq, QStringLiteral("UPDATE invoice_db FORCE INDEX (`SourceInd`) SET `CUSet` = ? WHERE `SourceBranch` = ? AND `SourceNr` IN (")
                         + Placeholders(int(part.size())) + QLatin1Char(')'),
               QVariantList{hqNr, m_branch} + NumberValues(part));
    }
    // Copies of old without a key, by what identified them then and their kind.
    for (auto it = taken.numbersByKind.cbegin(); it != taken.numbersByKind.cend(); ++it) {
        const QStringList kind = KindOf(it.key());
        for (qsizetype i = 0; i < it->size(); i += kListPart) {
            const QList<qlonglong> part = it->mid(i, kListPart);
            RunSql(m_hq, QStringLiteral("UPDATE invoice_db FORCE INDEX (`InvNoInd`) SET `CUSet` = ? WHERE `BranchNo` = ? "
                                        "AND `SourceNr` IS NULL AND `InvClose` IN (")
                             + Placeholders(int(kind.size())) + QStringLiteral(") AND `InvNo` IN (") + Placeholders(int(part.size()))
                             + QLatin1Char(')'),
                   QVariantList{hqNr, m_branch} + QVariantList(kind.begin(), kind.end()) + NumberValues(part));
        }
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
        m_node.run([&] { RunSql(m_hq, upsert, row.mid(1) << m_site.today << m_branch << nr); });
        RunSql(m_local, QStringLiteral("UPDATE trans_db SET `SyncHQ` = ? WHERE `Nr` = ?"), {m_site.today, nr});
        ++m_report.payments;
        m_prompt.progress(QStringLiteral("Lay buy Payments"), ++done, int(rows.size()));
    }
}

// The checks before connecting; the head office's addresses, nothing when the run stops.
std::optional<QList<HqAddress>> MaySend(const ExchangeSite &site, HqLink &link, Prompt &prompt)
{
    if (SqlValue(site.local, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE `InvClose` = 'Close' AND `CUSet` IS NULL "
                                            "AND `InvTotal` <> 0")).toInt() > 0) {
        prompt.tell(QStringLiteral("Cash up first!"));
        return std::nullopt;
    }
    if (site.rights < 3) {
        prompt.tell(kNoPermisionA);
        return std::nullopt;
    }
    if (site.branchNumber() == 0) {
        prompt.tell(QStringLiteral("Add Branch Detail in setup!"));
        return std::nullopt;
    }
    std::optional<QList<HqAddress>> addresses = ReachHeadOffice(site, link, prompt);
    if (!addresses)
        return std::nullopt;
    if (!prompt.ask(QStringLiteral("Are you sure you want to send Invoices, ARE YOUR INTERNET CONNECTION ACTIVE!")))
        return std::nullopt;
    return addresses;
}

} // namespace

HqStockCopy FindHqBranchStock(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo, const QString &code, int today)
{
    return FindCopies(local, hq, branchNo, {code}, today).value(CodeKey(code));
}

SendReport SendToHeadOffice(const ExchangeSite &site, HqLink &link, Prompt &prompt, const OrderExchange &exchange)
{
    SendReport report;
    const std::optional<QList<HqAddress>> addresses = MaySend(site, link, prompt);
    if (!addresses)
        return report;
    const QString list = QStringLiteral("(") + Placeholders(int(kSentStates.size())) + QLatin1Char(')');
    const QVariantList states(kSentStates.begin(), kSentStates.end());
    QList<std::pair<qlonglong, qlonglong>> selected; // Nr, InvNo
    QSqlQuery pending = RunSql(site.local, QStringLiteral("SELECT `Nr`, `InvNo` FROM invoice_db WHERE `SyncHQ` IS NULL AND `InvClose` IN ")
                                               + list + QStringLiteral(" ORDER BY `InvNo`, `Nr`"), states);
    while (pending.next())
        selected << std::pair{pending.value(0).toLongLong(), pending.value(1).toLongLong()};
    HqSession session(link);
    HqConnection node(link, *addresses);
    if (!OpenHeadOffice(node, prompt, QStringLiteral("Can't connect to HQ, Please try again later!")))
        return report;
    const QSqlDatabase &hq = node.database();
    report.ran = true;
    try {
        const bool current = node.run([&] { return HqSchemaCurrent(hq); });
        if (!current) {
            prompt.tell(kHqSchemaOld);
            return report;
        }
        const bool known = node.run([&] {
            return SqlValue(hq, QStringLiteral("SELECT COUNT(*) FROM branch_db WHERE `Nr` = ?"), {site.branchNumber()}).toInt() > 0;
        });
        if (!known) {
            prompt.tell(QStringLiteral("Branch %1 is not in the head office's branch list: add it there first.").arg(site.branchNumber()));
            return report;
        }
        const bool cluster = node.run([&] { return OnCluster(hq); });
        Sender sender(site, node, prompt, exchange, report, cluster ? kSendGroup : 1);
        sender.documents(selected);
        sender.cashUps();
        if (site.layBuys)
            sender.payments();
        if (exchange.orders)
            exchange.orders(site.local, hq, report);
        node.run([&] { RunSql(hq, QStringLiteral("UPDATE branch_db SET `LastSync` = ? WHERE `Nr` = ?"), {site.today, site.branchNumber()}); });
    } catch (const MostrelError &e) {
        report.nodeSwitches = node.nodeSwitches();
        prompt.progressDone();
        prompt.error(e.message());
        return report;
    }
    report.nodeSwitches = node.nodeSwitches();
    prompt.progressDone();
    if (!report.skipped.isEmpty())
        prompt.tell(QStringLiteral("Not sent, these stay for the next run:\n") + report.skipped.join(QLatin1Char('\n')));
    if (!report.notes.isEmpty())
        prompt.tell(report.notes.join(QLatin1Char('\n')));
    prompt.tell(QStringLiteral("Finished sending Invoices / Transactions!"));
    return report;
}
