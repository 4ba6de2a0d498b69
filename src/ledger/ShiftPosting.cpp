/*
 * Posts the selected invoices into the ledger, followed by the lay-buy payments when that setting
 * is on, in batches that each belong to one period. PostShiftToLedger guards the run, calls the
 * two posting steps and offers the error list at the end. Both steps share one pattern: BeginRun
 * opens the books and a first batch, Batching moves each row to its period and adds up the money,
 * each posted row is committed with its mark, and the last batch is closed before the run is
 * finished. An exception abandons the open run and travels up to PostShiftToLedger, which closes
 * the ledger connection.
 */
#include "ledger/ShiftPosting.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ExtractList.h"
#include "core/IniFile.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"
#include "ledger/LedgerError.h"
#include "pos/DocumentCodes.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const QString kDidntFinish = QStringLiteral("end of shift didn't finish, with an error, Please Try Again or contact support!");

// Builds the list for an SQL IN clause, one mark per bound value: 3 gives "?,?,?". Callers must
// pass at least 1, since an empty list would leave "IN ()".
QString Placeholders(size_t n)
{
    QString s;
    s.reserve(int(n) * 2);
    for (size_t i = 0; i < n; ++i)
        s += i ? QStringLiteral(",?") : QStringLiteral("?");
    return s;
}

// The period of a document or payment's date; when the run is dated on a
// specific day, that day's.
struct Batching {
    LedgerPosting &posting;
    const ShiftOptions &options;
    // 0 until a first row has found its period, so that row closes no batch.
    int previousPeriod = 0;
    // Date of the row last entered, with which the batch is closed. On a specific day enter()
    // leaves it alone and the run has to set it before close().
    QDate date;
    // Money received in the open batch; together with posted it starts again from zero when the
    // period changes.
    Money collected;
    int posted = 0;

    // Sets the current period for a row dated `own`; closes the batch of the
    // previous period first when the period changes. False when no period holds
    // the date (the row is passed over).
    bool enter(const QDate &own)
    {
        LedgerPostingState &st = posting.state();
        // The day's period is not tested for 0 here because BeginRun has already refused such a
        // day. All rows then share one batch, whatever their own dates.
        if (options.specificDay) {
            st.CurrentPeriod = posting.PeriodForDate(options.day);
            return true;
        }
        const int period = posting.PeriodForDate(own);
        if (period == 0)
            return false;
        if (period != previousPeriod && previousPeriod != 0) {
            // The old batch must be closed under its own period, so that period is put back first;
            // date too still holds the old batch's last row. With rows of periods 3, 3 and 4, the
            // third row closes the batch of the first two under 3, opens another, and only then is
            // 4 made current.
            st.CurrentPeriod = previousPeriod;
            if (posted > 0) {
                // A batch into which nothing was posted is neither closed nor replaced; the next
                // period simply goes on using it.
                posting.BalanceAndCloseBatch(collected, date);
                posting.OpenLedgerBatch();
            }
            collected = Money();
            posted = 0;
        }
        st.CurrentPeriod = period;
        previousPeriod = period;
        date = own;
        return true;
    }
    void close()
    {
        // Closes what the last period left open. enter() closes a batch only when a later row
        // changes the period, so without this call the final batch would stay open.
        if (posted > 0)
            posting.BalanceAndCloseBatch(collected, date);
    }
};

// Opens the books for a run (finishing an interrupted one), checks the specific
// day has a period, takes the first batch and shows the progress window.
void BeginRun(const PostingSources &src, LedgerPosting &posting, const ShiftOptions &options, const QString &caption, size_t rows)
{
    posting.open();
    // Tested after open(), so an interrupted run has been finished by then, but before a new batch
    // is taken, so a refused day opens none.
    if (options.specificDay && posting.PeriodForDate(options.day) == 0)
        throw LedgerError(QStringLiteral("No period of \"Periods.DB\" holds the end of shift date %1; nothing was posted.")
                              .arg(options.day.toString(ShortDateFormat())));
    posting.OpenLedgerBatch();
    src.prompt.progress(caption, 0, int(rows));
}

// What the money taken on a document adds to the batch: a cash sale its total,
// a debtor invoice what was tendered on it (at most its total), a completed
// lay-buy nothing (its payments are posted on their own).
std::optional<Money> Receipt(const SaleToPost &sale, const QString &cashDebNo)
{
    // An invoice on the cash debtor's account counts as paid in full, whatever was tendered.
    if (sale.invClose != DocState::LaybC && sale.glDebNo == cashDebNo)
        return sale.invTotal;
    if (sale.invClose == DocState::Close && sale.glDebNo != cashDebNo && sale.ammTendered != Money()) {
        // The premium is added to what was tendered, but the receipt never exceeds the total. With
        // a total of 100, 60 tendered and a premium of 5 give 65, while 98 and 5 give 100.
        if (sale.ammTendered > sale.invTotal)
            return sale.invTotal;
        return std::min(sale.ammTendered + sale.premium, sale.invTotal);
    }
    // No receipt line at all: a completed lay-buy, a debtor invoice with nothing tendered, or a
    // debtor document in another state than Close.
    return std::nullopt;
}

// Returns false only when the tax account is not listed, before anything is opened for posting;
// the caller then leaves the payments alone as well. On an exception the ledger connection stays
// open for the caller to close.
bool PostSales(const PostingSources &src, const std::vector<qlonglong> &invoices, const ShiftOptions &options)
{
    TLMData &lm = src.lm;
    lm.OpenLedgerConnection();
    src.errors.clear();
    LedgerPosting posting(src);
    if (!posting.taxAccountListed()) {
        src.prompt.tell(QStringLiteral("LM Tax ID not found run stopped?"));
        lm.CloseLedgerConnection();
        return false;
    }
    src.errors.clear();
    src.errors.append(ErrorListHeader());
    try {
        const QString caption = QStringLiteral("End of Shift Progress");
        const int total = int(invoices.size());
        int position = 0;
        BeginRun(src, posting, options, caption, invoices.size());
        Batching batch{posting, options};
        SaleReader reader(src.db, invoices);
        for (size_t i = 0; i < invoices.size(); ++i) {
            // The reader works in chunks, so the sale's ShiftSet is as it stood when its chunk was
            // read, not when the invoices were selected.
            const std::optional<SaleToPost> sale = reader.at(i);
            if (!sale) {
                // Never another document in its place: this one is listed and passed over.
                src.prompt.tell(QStringLiteral("Invoice not found?"));
                posting.addError(ErrorListEntry(QStringLiteral("Nr %1").arg(invoices[i]),
                                                QStringLiteral("Invoice not found?, Invoice skipped"), QString()));
                continue;
            }
            if (!sale->shiftSet.isEmpty() || sale->shiftSetNull)
                continue; // posted since it was selected
            if (!batch.enter(CodeToDate(sale->invDate))) {
                posting.addError(ErrorListEntry(sale->listName(), QStringLiteral("LM Period Not Found!, Invoice skipped"), sale->invBy));
                continue;
            }
            // enter() has just set batch.date to the invoice's own date, unless the run is dated
            // on a specific day.
            const QDate date = options.specificDay ? options.day : batch.date;
            const QString reference = sale->reference();
            // A document that was not posted must not count in the batch: it gets no receipt line,
            // no commit and no mark.
            if (!posting.PostSalesDocument(*sale, reference, date))
                continue;
            ++batch.posted;
            const std::optional<Money> receipt = Receipt(*sale, posting.settings().cashDebNo);
            if (receipt) {
                // documentAccount() is read after PostSalesDocument, so that the receipt goes to
                // the account of the document just posted.
                posting.PostLedgerTransaction(QString(), QString::number(posting.documentAccount()), receipt->toDouble(), date);
                batch.collected += *receipt;
            }
            // Comes after the receipt line so that document, receipt and mark belong to the same
            // commit. Without a receipt the amount is zero.
            posting.commit(date, receipt.value_or(Money()), PostingMark{PostingMark::Kind::Invoice, sale->nr, reference, reference});
            src.prompt.progress(caption, ++position, total);
        }
        src.prompt.progressDone();
        // enter() sets no date on a specific day, so the closing date has to be given here.
        if (options.specificDay)
            batch.date = options.day;
        batch.close();
        posting.finish();
    } catch (...) {
        posting.abandon();
        throw;
    }
    lm.CloseLedgerConnection();
    return true;
}

struct PaymentToPost {
    qlonglong nr = 0;
    Money amount;
    int date = 0;
    qlonglong linkId = 0;
    QString paymentBy;
    int branchNo = 0;
    bool posted = false;
};

// Returns one entry for each number from `from` up to but not including `to`, in the order of nrs
// and not of the query; a number with no row gives an empty entry. `to` must be greater than
// `from`.
std::vector<std::optional<PaymentToPost>> ReadPayments(const QSqlDatabase &db, const std::vector<qlonglong> &nrs, size_t from, size_t to)
{
    QVariantList values;
    for (size_t i = from; i < to; ++i)
        values << nrs[i];
    QSqlQuery q = RunSql(db,
                         QStringLiteral("SELECT Nr, Ammount, `Date`, LinkID, PaymentBy, BranchNo, ShiftSet FROM trans_db WHERE Nr IN (%1)")
                             .arg(Placeholders(to - from)),
                         values);
    QHash<qlonglong, PaymentToPost> found;
    while (q.next()) {
        PaymentToPost p;
        p.nr = q.value(0).toLongLong();
        p.amount = Money::fromVariant(q.value(1));
        p.date = q.value(2).toInt();
        p.linkId = q.value(3).toLongLong();
        p.paymentBy = q.value(4).toString();
        p.branchNo = q.value(5).toInt();
        // For a payment any non-null ShiftSet means posted, whereas PostSales passes over an
        // invoice whose ShiftSet is null.
        p.posted = !q.value(6).isNull();
        found.insert(p.nr, p);
    }
    std::vector<std::optional<PaymentToPost>> out;
    for (size_t i = from; i < to; ++i) {
        const auto it = found.constFind(nrs[i]);
        out.push_back(it == found.constEnd() ? std::nullopt : std::optional<PaymentToPost>(*it));
    }
    return out;
}

} // namespace

// --- sales as the posting reads them ----------------------------------------------

SaleReader::SaleReader(QSqlDatabase db, const std::vector<qlonglong> &nrs, size_t chunk)
    : m_db(std::move(db)), m_nrs(nrs), m_chunk(chunk)
{
}

// Serves sales from the chunk in memory and reads another when i falls outside it. Walking upwards
// reads each chunk once; jumping back would query again. i must be below the number of invoices.
std::optional<SaleToPost> SaleReader::at(size_t i)
{
    if (i < m_from || i >= m_to)
        read(i);
    const auto it = m_sales.constFind(m_nrs[i]);
    if (it == m_sales.constEnd())
        return std::nullopt;
    return *it;
}

// Replaces the chunk with up to m_chunk invoices starting at from. Headers are read first and
// keyed by Nr, then the lines of all of them come in one query and are attached by LinkId, in Nr
// order within each invoice.
void SaleReader::read(size_t from)
{
    m_from = from;
    m_to = std::min(m_nrs.size(), from + m_chunk);
    m_sales.clear();
    QVariantList values;
    for (size_t i = m_from; i < m_to; ++i)
        values << m_nrs[i];
    const QString in = Placeholders(m_to - m_from);
    QSqlQuery h = RunSql(m_db,
                         QStringLiteral("SELECT Nr, InvNo, BranchNo, InvClose, InvoiceType, InvBy, GLDebNo, ClientName, ClientAdr1, "
                                        "ClientAdr2, ClientAdr3, ClientPCode, ClientTelC, ClientEMail, RefNo, ShiftSet, InvDate, "
                                        "InvTotal, AmmTendered, Premium FROM invoice_db WHERE Nr IN (%1)")
                             .arg(in),
                         values);
    while (h.next()) {
        SaleToPost s;
        s.nr = h.value(0).toLongLong();
        s.invNo = h.value(1).toLongLong();
        s.branchNo = h.value(2).toInt();
        s.invClose = h.value(3).toString();
        s.invoiceType = h.value(4).toString();
        s.invBy = h.value(5).toString();
        s.glDebNo = h.value(6).toString();
        s.clientName = h.value(7).toString();
        s.clientAdr1 = h.value(8).toString();
        s.clientAdr2 = h.value(9).toString();
        s.clientAdr3 = h.value(10).toString();
        s.clientPCode = h.value(11).toString();
        s.clientTelC = h.value(12).toString();
        s.clientEMail = h.value(13).toString();
        s.refNo = h.value(14).toString();
        s.shiftSet = h.value(15).toString();
        s.shiftSetNull = h.value(15).isNull();
        s.invDate = h.value(16).toInt();
        s.invTotal = Money::fromVariant(h.value(17));
        s.ammTendered = Money::fromVariant(h.value(18));
        s.premium = Money::fromVariant(h.value(19));
        m_sales.insert(s.nr, s);
    }
    QSqlQuery l = RunSql(m_db,
                         QStringLiteral("SELECT LinkId, Description, Qty, Price, Discount, LMStockNo FROM invoiceitem_db "
                                        "WHERE LinkId IN (%1) ORDER BY LinkId, Nr")
                             .arg(in),
                         values);
    while (l.next()) {
        const auto it = m_sales.find(l.value(0).toLongLong());
        // A line whose header was not found has no sale to belong to.
        if (it == m_sales.end())
            continue;
        SaleLineToPost line;
        line.description = l.value(1).toString();
        line.qty = Money::fromVariant(l.value(2));
        line.price = Money::fromVariant(l.value(3));
        line.discount = Money::fromVariant(l.value(4));
        // Records whether quantity, price and discount were all present, which the converted
        // amounts alone need not show.
        line.complete = !l.value(2).isNull() && !l.value(3).isNull() && !l.value(4).isNull();
        line.lmStockNo = l.value(5).toString();
        it->lines.push_back(line);
    }
}

// --- the runs ----------------------------------------------------------------------

void PostShiftToLedger(const PostingSources &src, const ShiftSelection &selection, const ShiftOptions &options)
{
    if (!src.lm.CheckLedgerPath(src.prompt))
        return;
    // An interrupted run is finished whatever is selected now: its last
    // batch may be open, its payments unposted.
    if (selection.invoices.empty() && !PostingJournal::HoldsAnything(src.lm.settings().readString(Keys::LMPath))) {
        // Reached with no invoices selected and nothing left in the journal, even if payments are
        // selected.
        src.prompt.tell(QStringLiteral("Nothing to end of Shift!"));
        return;
    }
    try {
        // False means the run stopped before posting, so neither the payments nor the error list
        // follow.
        if (!PostSales(src, selection.invoices, options))
            return;
        if (src.settings.readBool(Keys::LayBuyEnable))
            PostLayBuyPayments(src, selection.payments, options);
    } catch (...) {
        // Both steps leave the progress window and the connection to this handler when they throw.
        // The exception is passed on after the user has been told.
        src.prompt.progressDone();
        src.lm.CloseLedgerConnection();
        src.prompt.tell(kDidntFinish);
        throw;
    }
    const QString path = src.prompt.chooseSaveFile(ExtractList::SaveChoice());
    if (!path.isEmpty()) {
        // The posting is complete by now, so a file that cannot be written is only reported. The
        // list is cleared afterwards whether it was saved or not.
        try {
            src.errors.saveTo(path);
        } catch (const FileError &e) {
            src.prompt.error(e.message());
        }
    }
    src.errors.clear();
    src.prompt.tell(QStringLiteral("Finished with End of Shift!"));
}

// Posts each payment as one transaction on the lay-buy credit account. The error list is not
// cleared here, so entries of the sales before it are kept.
void PostLayBuyPayments(const PostingSources &src, const std::vector<qlonglong> &payments, const ShiftOptions &options)
{
    TLMData &lm = src.lm;
    LedgerPosting posting(src);
    // With no payments the account setting is not asked for; the 0 is never posted to, and the run
    // still opens the books, which finishes an interrupted one.
    const int creditAccount = payments.empty() ? 0 : posting.settings().layBuyCreditAccount();
    posting.state().BatchLineCount = 0;
    lm.OpenLedgerConnection();
    try {
        const QString caption = QStringLiteral("Payments End of Shift Progress");
        const int total = int(payments.size());
        int position = 0;
        BeginRun(src, posting, options, caption, payments.size());
        Batching batch{posting, options};
        // Set before the loop because each commit takes batch.date and enter() does not fill it on
        // a specific day.
        if (options.specificDay)
            batch.date = options.day;
        const int begin = options.range ? DateToCode(options.rangeBegin) : 0;
        const int end = options.range ? DateToCode(options.rangeEnd) : 0;
        const int today = TodayCode();
        // Chunks of 250 keep the IN list short: 600 payments are read as 0 to 249, 250 to 499 and
        // 500 to 599.
        for (size_t from = 0; from < payments.size(); from += 250) {
            const size_t to = std::min(payments.size(), from + 250);
            for (const std::optional<PaymentToPost> &p : ReadPayments(src.db, payments, from, to)) {
                if (!p || p->posted)
                    continue;
                if (options.range && !(p->date > begin && p->date < end))
                    continue;
                const QDate own = CodeToDate(p->date);
                const QString name = QStringLiteral("%1/%2").arg(p->branchNo).arg(p->linkId);
                if (!batch.enter(own)) {
                    posting.addError(ErrorListEntry(name, QStringLiteral("LM Period Not Found!, Payment skipped"), p->paymentBy));
                    continue;
                }
                if (const std::optional<int> user = posting.ledgerUser(p->paymentBy)) {
                    posting.state().CurrentUser = *user;
                } else {
                    // Posted all the same, under the ledger user of the payment before it.
                    src.prompt.tell(QStringLiteral("LM User Not Found!"));
                    posting.addError(ErrorListEntry(name, QStringLiteral("LM User Not Found!, Payment posted under the previous LM User"),
                                                    p->paymentBy));
                }
                // The reference joins payment and document: payment 12 on document 345 gives
                // "LB12-345".
                posting.PostLedgerTransaction(QStringLiteral("LB%1-%2").arg(p->nr).arg(p->linkId), QString::number(creditAccount),
                                              p->amount.toDouble(), own);
                batch.collected += p->amount;
                ++batch.posted;
                // Committed payment by payment, so a failure at a later one leaves the earlier
                // ones with their marks.
                posting.commit(batch.date, p->amount,
                               PostingMark{PostingMark::Kind::Payment, p->nr, QString::number(today), QString::number(p->linkId)});
                src.prompt.progress(caption, ++position, total);
            }
        }
        src.prompt.progressDone();
        // Must come before finish(), while the run is still open to take the batch's balancing.
        batch.close();
        posting.finish();
    } catch (...) {
        posting.abandon();
        throw;
    }
    lm.CloseLedgerConnection();
}
