/*
 * Writes sales documents, account transactions and their batches into the ledger's tables, one
 * unit at a time, so that the next run can complete one that was cut short. Gathering methods try
 * the values and collect rows in m_pending; commit() puts the unit into the journal, writes it to
 * the tables and queues its mark for the database. Movements of account totals wait in m_deferred
 * until their batch closes. The order is open(), which also completes an interrupted run, then
 * OpenLedgerBatch(), the units, BalanceAndCloseBatch() and finish(), or abandon() after a failure.
 * Batch, period and user live in the shared posting state.
 */
#include "ledger/LedgerPosting.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ExtractList.h"
#include "core/IniFile.h"
#include "core/Money.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "core/TextUtils.h"
#include "ledger/LMDataMod.h"
#include "ledger/LedgerError.h"
#include "pos/DocumentCodes.h"

#include <QDateTime>

#include <map>
#include <set>

namespace {

// The reference that tells PostLedgerTransaction() to book a batch's balancing line: to the bank
// account and with the sign unchanged.
const QString kBalancing = QStringLiteral("********");
constexpr int kTaxYearPeriods = 14; // periods below this also move period 0's total

// A whole number from a setting's text; LedgerError naming the setting when it is none.
int SettingNumber(const IniFile &ini, const SettingKey &key)
{
    // The text as it was read is kept for the message; blanks around the number are allowed, but
    // an empty text fails toInt() and throws like any other text that is no number.
    const QString text = ini.readString(key);
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw LedgerError(QStringLiteral("The setting %1 of section %2 (\"%3\") is not a number; set it in the Ledmoor settings.")
                              .arg(QLatin1String(key.key), QLatin1String(key.section), text));
    return v;
}

// Only a text without any characters counts as not set. Other text has to be a number, so a
// mistyped control account stops the reading instead of switching the control account off.
std::optional<int> OptionalSettingNumber(const IniFile &ini, const SettingKey &key)
{
    if (ini.readString(key).isEmpty())
        return std::nullopt;
    return SettingNumber(ini, key);
}

// Wide enough for a price times a quantity times a discount, in their smallest units.
__extension__ typedef __int128 Wide;

// The account fills the upper 32 bits and the period the lower: account 5, period 3 gives 5 *
// 4294967296 + 3 = 21474836483. The cast to quint32 keeps a negative period from spreading its
// sign into the account's half.
qint64 TotalsKey(int account, int period)
{
    return (qint64(account) << 32) | quint32(period);
}

// One change per account and period, in the order they first came.
QList<TotalsChange> MergedTotals(const QList<TotalsChange> &changes)
{
    // Example: (7, 3, +10), (9, 3, -10), (7, 3, +5) become (7, 3, +15), (9, 3, -10). The hash
    // holds positions, not pointers, since append() may move the elements. The order matters
    // later: applyTotals() notes each change in the journal by its position in this list.
    QList<TotalsChange> merged;
    QHash<qint64, int> at;
    for (const TotalsChange &c : changes) {
        const qint64 key = TotalsKey(c.account, c.period);
        const auto it = at.constFind(key);
        if (it == at.constEnd()) {
            at.insert(key, int(merged.size()));
            merged.append(c);
        } else {
            merged[*it].amount += c.amount;
        }
    }
    return merged;
}

// Rounds a value in ten-thousandths of a cent to cents, halves away from zero.
qint64 HalfAwayToCents(Wide tenThousandths)
{
    // Integer division cuts towards zero, so the half is added with the value's own sign: 15000
    // gives 20000 / 10000 = 2, -15000 gives -2, and 14999 gives 19999 / 10000 = 1.
    const Wide half = 5000;
    const Wide q = tenThousandths >= 0 ? (tenThousandths + half) / 10000 : (tenThousandths - half) / 10000;
    return qint64(q);
}

} // namespace

// --- what a sale and the error list look like ------------------------------------

QString SaleToPost::reference() const
{
    // Branch 2, invoice 1045 gives N21045. ApplyMarks() builds the same form in SQL to check an
    // invoice mark's identity, so the two must change together.
    return QStringLiteral("N%1%2").arg(branchNo).arg(invNo);
}

QString SaleToPost::listName() const
{
    // The form for the error list, with a slash between branch and number; the ledger itself gets
    // reference().
    return QStringLiteral("%1/%2").arg(branchNo).arg(invNo);
}

QString ErrorListEntry(const QString &name, const QString &message, const QString &user, const QStringList &unquoted)
{
    // The first three fields are quoted; those in unquoted follow as they are, so they must hold
    // no comma or quote. PostSalesDocument() uses them for an invoice total and a date number.
    QString line = CsvQuoted(name) + QLatin1Char(',') + CsvQuoted(message) + QLatin1Char(',') + CsvQuoted(user);
    for (const QString &u : unquoted)
        line += QLatin1Char(',') + u;
    return line;
}

QString ErrorListHeader()
{
    return QStringLiteral("\"Inv No\",\"Description\"");
}

// --- settings --------------------------------------------------------------------

LedgerPostingSettings LedgerPostingSettings::Read(const IniFile &ini, bool forPurchases)
{
    LedgerPostingSettings s;
    s.cashDebNo = ini.readString(Keys::LMCashDebNo);
    // A purchase run can start without usable batch settings: the message is kept, and recover()
    // throws it only when a batch left open has to be closed. A sales run cannot do without them
    // and stops here. When the batch type fails, the bank account is not read either.
    try {
        s.batchType = SettingNumber(ini, Keys::LMBatchTypeId);
        s.bankAccount = SettingNumber(ini, Keys::LMBankNo);
    } catch (const LedgerError &e) {
        if (!forPurchases)
            throw;
        s.batchSettingsError = e.message();
    }
    const auto integer = [&](const SettingKey &k) { return ini.readInteger(QLatin1String(k.section), QLatin1String(k.key), 0); };
    s.taxId = integer(Keys::LMTaxId);
    s.inputTaxId = integer(Keys::LMInputTaxId);
    s.salesAccount = integer(Keys::LMSalesAccountId);
    s.costOfSales = integer(Keys::LMCostofSalesId);
    s.stockControl = integer(Keys::LMStockControlId);
    // Kept as text and converted where it is used, so that a bad value stops only the sales that
    // need it: PostSalesDocument() lists such a sale as skipped, layBuyCreditAccount() throws.
    s.layBuyDebAccNo = ini.readString(Keys::LMLayBuyDebAccNo);
    s.layBuyCredAccNo = ini.readString(Keys::LMLayBuyCredAccNo);
    // Without a value, AddToAccountTotals() leaves the control account's totals alone for accounts
    // of that kind.
    s.debtorControl = OptionalSettingNumber(ini, Keys::LMDebCntrlAccID);
    s.creditorControl = OptionalSettingNumber(ini, Keys::LMCrdCntrlAccID);
    // The reader's own error is turned into a LedgerError that names the setting, so callers have
    // one kind of error to handle for all settings read here.
    try {
        s.vat = ini.readFloat(Keys::Vat);
    } catch (const MostrelError &) {
        throw LedgerError(QStringLiteral("The setting Vat of section Settings (\"%1\") is not a number.").arg(ini.readString(Keys::Vat)));
    }
    s.dateFormat = ini.readString(Keys::LMDateFormat);
    return s;
}

// Converted at each call and not in Read(), so a run that never needs this account is not stopped
// by a missing or bad value.
int LedgerPostingSettings::layBuyCreditAccount() const
{
    bool ok = false;
    const int v = layBuyCredAccNo.trimmed().toInt(&ok);
    if (!ok)
        throw LedgerError(QStringLiteral("The setting LMLayBuyCredAccNo of section LMSetup (\"%1\") is not a number; set it in the Ledmoor settings.")
                              .arg(layBuyCredAccNo));
    return v;
}

// --- look-ups --------------------------------------------------------------------

struct LedgerPosting::Lookups {
    QHash<QString, int> users;       // SUserName -> WUserID, the first in the table
    QHash<QString, int> groups;      // SDescription -> WGroupID, the first by WGroupID
    QHash<QString, int> debtorCodes; // SAccountCode of a debtor -> WAccountID, the first in the table
    QHash<QString, int> creditorCodes; // the same of creditors
    QSet<QString> accountCodes;      // every SAccountCode
    // Type 1 is treated as a debtor and type 2 as a creditor. The map also serves as the test
    // whether an account exists at all.
    QHash<int, int> accountTypes;    // WAccountID -> WAccountTypeID
    QHash<QString, LedgerStockItem> stock; // SStockCode -> the first item by WStockID
    QHash<int, QString> stockCodes;  // WStockID -> SStockCode of the items in `stock`
    QHash<QString, QString> headOfficeCodes; // a line's LMStockNo -> the head office item's (empty: none)
    struct Period {
        // Start and end are date codes, both belonging to the period; a blank date in the table is
        // held as 0.
        int id;
        int start;
        int end;
    };
    std::vector<Period> periods;
    // Row positions, not identifiers: they hold only as long as the totals table is not read
    // again. Whoever refreshes it must rebuild this map, as applyTotals() does.
    QHash<qint64, int> totals;       // (account, period) -> row of its first actual total
    QSet<QString> docNos;            // SDocNo of every document in the ledger
    QSet<QString> purchaseDocNos;    // SDocNo of the purchase documents (WTypeID 12)
    QString batchAlias;              // SDescription of the batch type
};

// Reads the settings, which may throw, but opens no table; that is left to open(). The order of
// the pools is fixed: the code takes message numbers from the first, document numbers from the
// second and transaction numbers from the third, and newId() uses its kind as the index. The
// number beside each counter is how many identifiers are reserved at a time.
LedgerPosting::LedgerPosting(const PostingSources &sources, bool forPurchases)
    : m_src(sources), m_settings(LedgerPostingSettings::Read(sources.settings, forPurchases)),
      m_look(std::make_unique<Lookups>()),
      m_pools{{"WNewMessageID", 128}, {"WNewDocID", 32}, {"WNewTransactionID", 32}, {"WNewAccountID", 4}, {"WNewStockID", 16}},
      m_forPurchases(forPurchases)
{
    // Creditor details as rows of their own, not the detail of the current account.
    m_creditors = std::make_unique<ParadoxTable>(m_src.lm.LedmoorDb, QStringLiteral("creditor.DB"), QStringLiteral("creditor.DB"));
    m_creditors->setRequiredFields(m_src.lm.creditordetail.requiredFields());
}

// Defined here because Lookups is a complete type only in this source, and the unique_ptr needs
// that to delete it.
LedgerPosting::~LedgerPosting() = default;

// Batch, period and user are copied from here into the rows and units, so they must be set before
// anything is gathered. CurrentPeriod in particular has to stand before PostLedgerTransaction(),
// which books into it.
LedgerPostingState &LedgerPosting::state()
{
    return m_src.lm.PostingState;
}

QString LedgerPosting::journalPath() const
{
    return m_journal ? m_journal->path() : QString();
}

// Opens and closes the tax table itself, so it can be asked before open() and needs nothing that
// open() prepares.
bool LedgerPosting::taxAccountListed()
{
    ParadoxTable &tax = m_src.lm.LMTax;
    tax.open();
    const bool found = tax.locate(QStringLiteral("WAccountID"), m_settings.taxId);
    tax.close();
    return found;
}

// The steps build on each other: the look-ups need the open tables, and recover() needs both the
// look-ups and the journal. A LedgerInUse from the first opening leaves everything else untouched.
void LedgerPosting::open()
{
    TLMData &lm = m_src.lm;
    // The exclusive opening first: it keeps every other posting run (and the
    // journal) to itself until the connection closes.
    lm.LMBatCon.open();
    for (ParadoxTable *t : {&lm.tblDocHeader, &lm.tblDocLine, &lm.tblUser, &lm.tblMessage, &lm.tblGroups,
                            &lm.LMStockTable, &lm.LMBatTypes, &lm.LMTotal, &lm.LMPeriod, &lm.LMTransAct})
        t->open();
    if (m_forPurchases) {
        // Purchases work on the whole account table, not on the part a filter would leave.
        lm.tblAccount.setFiltered(false);
        lm.tblAccount.open();
        m_creditors->open();
    }
    loadLookups();
    // The journal lies in the ledger's own folder, so the next run on the same ledger finds it,
    // whichever database that run works for.
    m_journal = std::make_unique<PostingJournal>(lm.LedmoorDb.path());
    m_journal->open();
    // Set before recover(), because abandon() does nothing while this is false: if the recovery
    // throws, abandon() can still close the journal.
    m_open = true;
    recover();
}

// Reads the tables once, so that checking a sale needs no search in them. learn() and applyEdit()
// keep the maps in step with what is written afterwards; a new kind of write that touches one of
// these tables has to do the same.
void LedgerPosting::loadLookups()
{
    TLMData &lm = m_src.lm;
    Lookups &k = *m_look;
    // insert() keeps the last; the first in order counts, so walk backwards.
    for (int r = lm.tblUser.recordCount() - 1; r >= 0; --r)
        k.users.insert(lm.tblUser.value(r, QStringLiteral("SUserName")).toString(),
                       lm.tblUser.value(r, QStringLiteral("WUserID")).toInt());
    for (int r = lm.tblGroups.recordCount() - 1; r >= 0; --r)
        k.groups.insert(lm.tblGroups.value(r, QStringLiteral("SDescription")).toString(),
                        lm.tblGroups.value(r, QStringLiteral("WGroupID")).toInt());
    for (int r = lm.LMStockTable.recordCount() - 1; r >= 0; --r) {
        LedgerStockItem item;
        item.id = lm.LMStockTable.value(r, QStringLiteral("WStockID")).toInt();
        item.code = lm.LMStockTable.value(r, QStringLiteral("SStockCode")).toString();
        item.description = lm.LMStockTable.value(r, QStringLiteral("SDescription")).toString();
        item.extraDesc = lm.LMStockTable.value(r, QStringLiteral("SExtraDesc")).toString();
        item.price1 = lm.LMStockTable.value(r, QStringLiteral("FSellingPrice1")).toDouble();
        item.price2 = lm.LMStockTable.value(r, QStringLiteral("FSellingPrice2")).toDouble();
        // Two items may share a code. With items 4 and 9 both under A1, the backward walk enters 9
        // first; on reaching 4 it drops 9 from stockCodes and enters 4. A later edit of item 9
        // then finds no code in applyEdit() and cannot overwrite the values kept for item 4.
        const auto old = k.stock.constFind(item.code);
        if (old != k.stock.constEnd())
            k.stockCodes.remove(old->id);
        k.stockCodes.insert(item.id, item.code);
        k.stock.insert(item.code, item);
    }
    // Kept in the table's order, since PeriodForDate() returns the first period that holds the
    // date.
    for (int r = 0; r < lm.LMPeriod.recordCount(); ++r) {
        const QDate start = lm.LMPeriod.value(r, QStringLiteral("DStartDate")).toDate();
        const QDate end = lm.LMPeriod.value(r, QStringLiteral("DEndDate")).toDate();
        k.periods.push_back({lm.LMPeriod.value(r, QStringLiteral("WPeriodID")).toInt(),
                             start.isValid() ? DateToCode(start) : 0, end.isValid() ? DateToCode(end) : 0});
    }
    // Rows that are not actual totals are left out, and the first row of an account and period
    // counts; addTotal() takes a missing key to mean that there is no total to move.
    for (int r = 0; r < lm.LMTotal.recordCount(); ++r) {
        if (!lm.LMTotal.value(r, QStringLiteral("BActual")).toBool())
            continue;
        const qint64 key = TotalsKey(lm.LMTotal.value(r, QStringLiteral("WAccountID")).toInt(),
                                     lm.LMTotal.value(r, QStringLiteral("WPeriodID")).toInt());
        if (!k.totals.contains(key))
            k.totals.insert(key, r);
    }
    for (int r = 0; r < lm.tblDocHeader.recordCount(); ++r) {
        const QString docNo = lm.tblDocHeader.value(r, QStringLiteral("SDocNo")).toString();
        k.docNos.insert(docNo);
        // Type 12 is a purchase document. It goes into both sets, so a sale's reference is checked
        // against every document and a purchase's only against purchases.
        if (lm.tblDocHeader.value(r, QStringLiteral("WTypeID")).toInt() == 12)
            k.purchaseDocNos.insert(docNo);
    }
    // Accounts in the table's own order, as a statement over it finds them.
    lm.LMQuery.select(QStringLiteral("Account.DB"),
                      {QStringLiteral("WAccountID"), QStringLiteral("SAccountCode"), QStringLiteral("WAccountTypeID")});
    for (lm.LMQuery.first(); !lm.LMQuery.eof(); lm.LMQuery.next()) {
        const int id = lm.LMQuery.integer(QStringLiteral("WAccountID"));
        const int type = lm.LMQuery.integer(QStringLiteral("WAccountTypeID"));
        // The first row counts here too. Debtors and creditors have maps of their own, so one code
        // may stand for a debtor and also for a creditor.
        if (!k.accountTypes.contains(id))
            k.accountTypes.insert(id, type);
        const QString code = lm.LMQuery.text(QStringLiteral("SAccountCode"));
        k.accountCodes.insert(code);
        if (type == 1 && !k.debtorCodes.contains(code))
            k.debtorCodes.insert(code, id);
        if (type == 2 && !k.creditorCodes.contains(code))
            k.creditorCodes.insert(code, id);
    }
    lm.LMQuery.close();
    // The batch type's description; without that type, the first row's (where the table stands).
    if (lm.LMBatTypes.locate(QStringLiteral("WBatchTypeID"), m_settings.batchType))
        k.batchAlias = lm.LMBatTypes.text(QStringLiteral("SDescription"));
    else if (!lm.LMBatTypes.isEmpty())
        k.batchAlias = lm.LMBatTypes.value(0, QStringLiteral("SDescription")).toString();
}

// --- identifiers and rows ----------------------------------------------------------

int LedgerPosting::takeId(IdPool &pool)
{
    // ReserveLedgerIds() gives the first number of a block. With a block of 32 starting at 501,
    // the numbers 501 to 532 are handed out and the next call reserves again. Numbers taken for a
    // document that is then refused are not put back, so gaps in the ledger's numbering are
    // normal.
    if (pool.next >= pool.end) {
        pool.next = m_src.lm.ReserveLedgerIds(QLatin1String(pool.counter), pool.block);
        pool.end = pool.next + pool.block;
    }
    return pool.next++;
}

namespace {

// Every value is tried on a new row of the table before it is kept, so that a
// text the table cannot hold refuses the document before anything is written.
void TryValues(ParadoxTable &table, const QList<QPair<QString, QVariant>> &values)
{
    // The row is cancelled on both paths and never posted: the table stays as it was and is not
    // left in the middle of an append when a value is refused.
    table.append();
    try {
        for (const auto &[field, value] : values)
            table.setValue(field, value);
    } catch (...) {
        table.cancel();
        throw;
    }
    table.cancel();
}

} // namespace

void LedgerPosting::addRow(ParadoxTable &table, const QList<QPair<QString, QVariant>> &values)
{
    // Nothing reaches the table here. The row is kept under its dataset's name, because the
    // journal has to store it and dataset() has to find the table again in a later run.
    TryValues(table, values);
    m_pending.rows.append({table.name(), values});
}

void LedgerPosting::gatherDocumentHeader(const DocumentHeader &d)
{
    // An empty text gets the number 0 and no message row. The message rows are gathered before the
    // header, and apply() writes in that order, so a header never refers to a message that is
    // still to come.
    const auto message = [&](const QString &text) { return text.isEmpty() ? 0 : AddLedgerMessage(text); };
    const int postal1 = message(d.adr1), postal2 = message(d.adr2), postal3 = message(d.adr3), postalCode = message(d.postalCode);
    const int message1 = message(d.name), message2 = message(d.cell), message3 = message(d.email);
    addRow(m_src.lm.tblDocHeader, {{QStringLiteral("WDocID"), d.doc},
                                   {QStringLiteral("WUserID"), d.user},
                                   {QStringLiteral("SDocNo"), d.reference},
                                   {QStringLiteral("WTypeID"), d.type},
                                   {QStringLiteral("WAccountID"), d.account},
                                   {QStringLiteral("WPaymentTypeID"), LedgerPaymentType(d.invoiceType)},
                                   {QStringLiteral("WSourceTypeID"), 0},
                                   {QStringLiteral("BPrinted"), false},
                                   {QStringLiteral("BPosted"), false},
                                   {QStringLiteral("BRepeating"), false},
                                   {QStringLiteral("WSalesmanID"), d.salesman},
                                   {QStringLiteral("WCurrencyID"), 0},
                                   {QStringLiteral("WPostal1ID"), postal1},
                                   {QStringLiteral("WPostal2ID"), postal2},
                                   {QStringLiteral("WPostal3ID"), postal3},
                                   {QStringLiteral("WPostalCodeID"), postalCode},
                                   {QStringLiteral("WDelAddress1ID"), 0},
                                   {QStringLiteral("WDelAddress2ID"), 0},
                                   {QStringLiteral("WDelAddress3ID"), 0},
                                   {QStringLiteral("WDelCodeID"), 0},
                                   {QStringLiteral("SReference"), d.refNo},
                                   {QStringLiteral("WMessage1ID"), message1},
                                   {QStringLiteral("WMessage2ID"), message2},
                                   {QStringLiteral("WMessage3ID"), message3},
                                   {QStringLiteral("DDate"), d.date},
                                   {QStringLiteral("DAllocatedDate"), d.date},
                                   {QStringLiteral("FDocAmount"), d.total.toDouble()},
                                   {QStringLiteral("FTaxAmount"), d.tax.toDouble()},
                                   {QStringLiteral("DSysDate"), QDateTime::currentDateTime()}});
}

// The way back from a name in a unit or the journal to the table. The creditor table is this
// class's own and is therefore checked apart from the data module's list. An unknown name throws,
// since a unit applied without one of its rows would be incomplete.
ParadoxTable &LedgerPosting::dataset(const QString &name) const
{
    if (name == m_creditors->name())
        return *m_creditors;
    for (ParadoxTable *t : m_src.lm.Datasets())
        if (t->name() == name)
            return *t;
    throw LedgerError(QStringLiteral("The posting journal names a dataset \"%1\" the program does not have.").arg(name));
}

// --- the routines -------------------------------------------------------------------

int LedgerPosting::PeriodForDate(const QDate &date) const
{
    // Returns 0 for an invalid date and for one outside every period. Both ends belong to the
    // period, and where periods overlap the first in the table wins.
    if (!date.isValid())
        return 0;
    const int code = DateToCode(date);
    for (const Lookups::Period &p : m_look->periods)
        if (p.start <= code && p.end >= code)
            return p.id;
    return 0;
}

// The number can be used in other rows at once, although the message is not written yet: both
// belong to the same unit, and discard() drops them together.
int LedgerPosting::AddLedgerMessage(const QString &text)
{
    const int id = takeId(m_pools[0]);
    addRow(m_src.lm.tblMessage, {{QStringLiteral("WMessageID"), id}, {QStringLiteral("SDescription"), text}});
    return id;
}

// Only notes the movement in the pending unit; the table changes when the batch closes. False
// means that this account and period have no actual total, and then nothing is noted.
bool LedgerPosting::addTotal(int account, int period, double amount)
{
    if (!m_look->totals.contains(TotalsKey(account, period)))
        return false;
    m_pending.totals.append({account, period, amount});
    return true;
}

bool LedgerPosting::AddToAccountTotals(int account, double amount)
{
    // Example: -100 on a debtor in period 3, with a debtor control account set, notes four
    // movements of -100: the debtor's period 3 and period 0, and the same two of the control
    // account. In period 14 or later the two for period 0 fall away. The result speaks only of the
    // account's own total for the period.
    const int period = state().CurrentPeriod;
    const auto both = [&](int a) {
        const bool found = addTotal(a, period, amount);
        if (period < kTaxYearPeriods)
            addTotal(a, 0, amount);
        return found;
    };
    const bool found = both(account);
    const int type = m_look->accountTypes.value(account, -1);
    if (m_settings.debtorControl && type == 1)
        both(*m_settings.debtorControl);
    if (m_settings.creditorControl && type == 2)
        both(*m_settings.creditorControl);
    return found;
}

// Gathers one transaction with its description message and the movements of the totals. An
// ordinary line books the negated amount to the given account, the balancing line the plain amount
// to the bank account. Payments of 100 and 50 thus give -100 and -50, and a balancing total of 150
// gives +150, so the batch adds up to zero. For the balancing line accountText is not looked at.
void LedgerPosting::PostLedgerTransaction(const QString &reference, const QString &accountText, double amount, const QDate &date)
{
    LedgerPostingState &st = state();
    const bool balancing = reference == kBalancing;
    int account = m_settings.bankAccount;
    double lineAmount = amount;
    if (!balancing) {
        bool ok = false;
        account = accountText.trimmed().toInt(&ok);
        if (!ok)
            throw LedgerError(QStringLiteral("The ledger account \"%1\" of a transaction line is not a number.").arg(accountText));
        lineAmount = -amount;
    }
    const int id = takeId(m_pools[2]);
    // A missing total is reported to the user but does not stop the posting: the transaction row
    // is gathered all the same.
    if (!AddToAccountTotals(account, lineAmount))
        m_src.prompt.tell(QStringLiteral("Ammount not added to Account Totals"));
    const QString format = m_settings.dateFormat.isEmpty() ? ShortDateFormat() : m_settings.dateFormat;
    const int description = AddLedgerMessage(
        balancing ? QStringLiteral("Batch %1-%2").arg(date.toString(format)).arg(st.CurrentBatch) : reference);
    // SReference takes only the first 15 characters; the description message of an ordinary line
    // holds the reference in full.
    addRow(m_src.lm.LMTransAct, {{QStringLiteral("WTransactionID"), id},
                                 {QStringLiteral("WBatchID"), st.CurrentBatch},
                                 {QStringLiteral("WBatchTypeID"), m_settings.batchType},
                                 {QStringLiteral("WLineID"), 2},
                                 {QStringLiteral("DDate"), date},
                                 {QStringLiteral("WPeriodID"), st.CurrentPeriod},
                                 {QStringLiteral("SReference"), reference.left(15)},
                                 {QStringLiteral("WAccountID"), account},
                                 {QStringLiteral("FAmount"), lineAmount},
                                 {QStringLiteral("FOutstandingAmount"), lineAmount},
                                 {QStringLiteral("WBalancingAccountID"), m_settings.bankAccount},
                                 {QStringLiteral("WDescriptionID"), description},
                                 {QStringLiteral("WUserID"), st.CurrentUser}});
}

// Takes a number and nothing more. The control row in LMBatCon comes with the closing, so a batch
// whose run dies in between is known only from the units in the journal.
void LedgerPosting::OpenLedgerBatch()
{
    state().CurrentBatch = m_src.lm.AllocateBatchNumber();
    m_openBatchUnits = 0;
}

// Only gathers the control row; a commit() has to follow to write it, as in
// BalanceAndCloseBatch().
void LedgerPosting::CloseLedgerBatch()
{
    const LedgerPostingState &st = state();
    const QString n = QString::number(st.CurrentBatch);
    addRow(m_src.lm.LMBatCon, {{QStringLiteral("WBatchID"), st.CurrentBatch},
                               {QStringLiteral("WUserID"), st.CurrentUser},
                               {QStringLiteral("WBatchTypeID"), m_settings.batchType},
                               {QStringLiteral("SBatchNumber"), QStringLiteral("QPOS") + n},
                               {QStringLiteral("BPosted"), true},
                               {QStringLiteral("BImported"), true},
                               {QStringLiteral("BDocSource"), false},
                               {QStringLiteral("WLineCount"), st.BatchLineCount},
                               {QStringLiteral("SFilename"), QStringLiteral("FileName") + n},
                               {QStringLiteral("WDocID"), 0},
                               {QStringLiteral("DSysDate"), QDateTime::currentDateTime()},
                               {QStringLiteral("SAlias"), m_look->batchAlias},
                               {QStringLiteral("SUniqueID"), QStringLiteral("Un") + n},
                               {QStringLiteral("WInitBatID"), st.CurrentBatch}});
    // Makes the pending unit the closing one: commit() then adds the deferred totals to it, and
    // apply() moves them. The tests take 0 as not closing, so a batch number must not be 0.
    m_pending.closesBatch = st.CurrentBatch;
}

// The names are compared exactly, case included; other text, also an empty one, gives 1.
int LedgerPosting::LedgerPaymentType(const QString &invoiceType)
{
    if (invoiceType == QLatin1String("Cash"))
        return 16;
    if (invoiceType == QLatin1String("CreditCard"))
        return 8;
    return 1;
}

std::optional<int> LedgerPosting::ledgerUser(const QString &name) const
{
    const auto it = m_look->users.constFind(name);
    if (it == m_look->users.constEnd())
        return std::nullopt;
    return *it;
}

void LedgerPosting::addError(const QString &entry)
{
    m_src.errors.append(entry);
}

// The ledger item of a line's code; when there is none, the code of the head
// office's own item (the database compares codes without regard to case).
std::optional<int> LedgerPosting::stockId(const QString &code)
{
    // The ledger's own spelling comes first, without asking the database. Otherwise the head
    // office's spelling is tried: a line with ab1 can find the ledger's AB1 this way.
    const auto it = m_look->stock.constFind(code);
    if (it != m_look->stock.constEnd())
        return it->id;
    auto known = m_look->headOfficeCodes.constFind(code);
    if (known == m_look->headOfficeCodes.constEnd()) {
        // The answer is remembered, also when there is none (as an empty text), so a code that
        // occurs in many sales is asked of the database once.
        const QVariant v = SqlValue(m_src.db, QStringLiteral("SELECT LMStockNo FROM stock_db WHERE LMStockNo = ? AND BranchNo = 0 LIMIT 1"), {code});
        known = m_look->headOfficeCodes.insert(code, v.isValid() && !v.isNull() ? v.toString() : QString());
    }
    if (known->isEmpty())
        return std::nullopt;
    const auto again = m_look->stock.constFind(*known);
    if (again == m_look->stock.constEnd())
        return std::nullopt;
    return again->id;
}

// What the database makes of the lines: each line's Price x Qty to two decimals,
// less its discount, summed exactly; a line with a null value adds nothing.
Money LedgerPosting::itemSum(const SaleToPost &sale) const
{
    // Price and quantity both count hundredths, so their product times 100 is in ten-thousandths
    // of a cent. Example: 19.99 x 3.00 less 10.00 percent: 1999 * 300 * 100 = 59970000, rounded to
    // 5997 cents; 5997 * 10000 - 5997 * 1000 = 53973000, which rounds to 5397 cents, or 53.97.
    // Only Price x Qty is rounded line by line; the discounted amounts are added unrounded.
    Wide sum = 0; // ten-thousandths of a cent
    for (const SaleLineToPost &l : sale.lines) {
        if (!l.complete)
            continue;
        const Wide v = HalfAwayToCents(Wide(l.price.cents()) * l.qty.cents() * 100); // cents
        sum += v * 10000 - v * l.discount.cents();
    }
    return Money::fromCents(HalfAwayToCents(sum));
}

// Checks one sale and gathers its header, lines and messages. True means that the unit is ready
// and the caller must commit() it, with the account and the totals left in m_documentAccount and
// the state. False means that the sale is on the error list and nothing of it is pending.
// LedgerInUse passes through, as it says nothing about the sale itself.
bool LedgerPosting::PostSalesDocument(const SaleToPost &sale, const QString &reference, const QDate &date)
{
    TLMData &lm = m_src.lm;
    LedgerPostingState &st = state();
    // Cleared first, so that a refused sale does not leave the totals of the one before. The
    // discard also drops whatever was gathered and not committed, so the previous unit must have
    // been committed by now.
    st.DocumentTotal = 0;
    st.TaxTotal = 0;
    discard();
    const QString name = sale.listName();
    const auto skip = [&](const QString &message, const QStringList &unquoted = {}) {
        addError(ErrorListEntry(name, message, sale.invBy, unquoted));
    };

    // Covers documents written in this run as well, since learn() adds each header's number when
    // it is posted.
    if (m_look->docNos.contains(reference)) {
        skip(QStringLiteral("Inv already exist in Ledmoor, Invoice skipped"));
        return false;
    }
    if (itemSum(sale) != sale.invTotal) {
        skip(QStringLiteral("Inv Items don't balance, Invoice skipped"));
        return false;
    }
    const std::optional<int> user = ledgerUser(sale.invBy);
    if (!user) {
        skip(QStringLiteral("LM User Not Found, Invoice skipped"));
        return false;
    }
    int account = 0;
    // An ordinary sale finds its debtor by code. One in state LaybC goes to the single account
    // from the settings, given by its number, which must be a number and exist in the ledger.
    if (sale.invClose != DocState::LaybC) {
        const auto it = m_look->debtorCodes.constFind(sale.glDebNo);
        if (it == m_look->debtorCodes.constEnd()) {
            skip(QStringLiteral("LM Account Not Found!, Invoice skipped"));
            return false;
        }
        account = *it;
    } else {
        bool ok = false;
        account = m_settings.layBuyDebAccNo.trimmed().toInt(&ok);
        if (!ok || !m_look->accountTypes.contains(account)) {
            skip(QStringLiteral("LM Account Not Found!, Invoice skipped"));
            return false;
        }
    }
    // The salesman is the group whose description equals the name of the user who made the
    // invoice, so that name must exist both as a user and as a group.
    const auto group = m_look->groups.constFind(sale.invBy);
    if (group == m_look->groups.constEnd()) {
        skip(QStringLiteral("LM Sales Man Not Found!, Invoice skipped"));
        return false;
    }
    st.CurrentUser = *user;

    // Every line's item and amounts before anything is written.
    struct Line {
        int stock;
        double sellingPrice;
        Money inclusive, exclusive;
    };
    std::vector<Line> lines;
    Money documentTotal, taxTotal;
    bool skipped = false;
    // The loop goes on after a missing item, so that one run lists all missing items of an
    // invoice. The 0 put in for such an item is never written, because skipped ends the method
    // before anything is gathered.
    for (const SaleLineToPost &l : sale.lines) {
        const std::optional<int> stock = stockId(l.lmStockNo);
        if (!stock) {
            skip(QStringLiteral("Can't find stock item!, Invoice skipped: LM Stock No ") + l.lmStockNo,
                 {sale.invTotal.toString(), QString::number(sale.invDate)});
            skipped = true;
        }
        // Example: 2 at 115.00 less 10 percent with a Vat setting of 15: selling is 230.00,
        // inclusive 207.00, exclusive 207.00 * 100 / 115 = 180.00. The tax is taken as the
        // difference, 27.00, so exclusive and tax add up to the inclusive amount to the cent.
        const Money selling = Money::rounded(l.qty.times(l.price));
        const long double sp = selling.toLongDouble();
        const Money inclusive = Money::rounded(sp - l.discount.toLongDouble() * sp / 100);
        const Money exclusive = Money::rounded(inclusive.toLongDouble() * 100 / (m_settings.vat + 100));
        lines.push_back({stock.value_or(0), double(sp * 100 / (100 + kVatPercent)), inclusive, exclusive});
        documentTotal += inclusive;
        taxTotal += inclusive - exclusive;
    }
    // Not the same check as itemSum(): here each line is rounded before adding, there only the
    // sum. Two lines of 0.05 less 10 percent are 0.09 there, but two roundings of 0.045 give 0.08
    // or 0.10 here. The document's total must equal the sum of its written lines, so such an
    // invoice is refused.
    if (documentTotal != sale.invTotal) {
        skip(QStringLiteral("Inv Items don't balance, Invoice skipped") + FloatText(documentTotal.toDouble())
             + QLatin1Char(',') + FloatText(sale.invTotal.toDouble()));
        skipped = true;
    }
    if (skipped)
        return false;

    try {
        const int doc = takeId(m_pools[1]);
        gatherDocumentHeader({doc, st.CurrentUser, reference, 10, account, sale.invoiceType, *group, sale.refNo, sale.clientAdr1,
                              sale.clientAdr2, sale.clientAdr3, sale.clientPCode, sale.clientName, sale.clientTelC,
                              sale.clientEMail, date, documentTotal, taxTotal});
        // Line numbers start at 1 in each document. Together with the document number they are the
        // key by which rowPresent() recognises a written line, so they must not repeat.
        st.NextLine = 1;
        for (size_t i = 0; i < lines.size(); ++i) {
            const SaleLineToPost &l = sale.lines[i];
            const Line &a = lines[i];
            const int description = AddLedgerMessage(l.description);
            addRow(lm.tblDocLine, {{QStringLiteral("WDocID"), doc},
                                   {QStringLiteral("WDocLineID"), st.NextLine++},
                                   {QStringLiteral("WStockID"), a.stock},
                                   {QStringLiteral("WLineTypeID"), 94},
                                   {QStringLiteral("WDescriptionID"), description},
                                   {QStringLiteral("FQtyOrdered"), l.qty.toDouble()},
                                   {QStringLiteral("FQtyShipped"), l.qty.toDouble()},
                                   {QStringLiteral("FSellingPrice"), a.sellingPrice},
                                   {QStringLiteral("FItemDiscount"), l.discount.toDouble()},
                                   {QStringLiteral("WTaxID"), m_settings.taxId},
                                   {QStringLiteral("FInclusiveAmt"), a.inclusive.toDouble()},
                                   {QStringLiteral("FExclusiveAmt"), a.exclusive.toDouble()},
                                   {QStringLiteral("FTaxAmount"), (a.inclusive - a.exclusive).toDouble()}});
        }
    } catch (const LedgerInUse &) {
        // Must be caught before LedgerError, its base class. A table held by another program may
        // be free later, so the sale must not be listed as refused because of it.
        throw;
    } catch (const LedgerError &e) {
        // A value the ledger cannot hold (a character outside its code page): the
        // document is refused as a whole.
        discard();
        // The double quotes in the engine's text become single ones, as the message goes into a
        // quoted field of the error list.
        QString why = e.message();
        skip(QStringLiteral("Ledmoor cannot store this invoice (%1), Invoice skipped").arg(why.replace(QLatin1Char('"'), QLatin1Char('\''))));
        return false;
    }
    // Set only now, when every row has been accepted; after a refusal both stay 0.
    st.DocumentTotal = documentTotal.toDouble();
    st.TaxTotal = taxTotal.toDouble();
    m_documentAccount = account;
    return true;
}

// --- units ------------------------------------------------------------------------

void LedgerPosting::discard()
{
    // Forgets the pending unit, its rows, edits, write-backs and totals alike. Identifiers it took
    // stay used, and totals deferred by earlier units of the batch are not touched.
    m_pending = LedgerUnit();
}

// Ends a unit that belongs to the current batch. batchAmount is the unit's share of the balancing
// line: recover() adds these shares up when it has to close the batch itself, so they must add up
// to the total that BalanceAndCloseBatch() would be given.
void LedgerPosting::commit(const QDate &date, Money batchAmount, std::optional<PostingMark> mark)
{
    const LedgerPostingState &st = state();
    m_pending.batch = st.CurrentBatch;
    m_pending.period = st.CurrentPeriod;
    m_pending.user = st.CurrentUser;
    m_pending.date = date;
    m_pending.batchAmount = batchAmount.toDouble();
    m_pending.mark = std::move(mark);
    // Until the closing, movements are only collected per batch. If two units move account 7 in
    // period 3 by 10 and by 5, the closing unit carries one movement of 15.
    if (m_pending.closesBatch) {
        // The batch's closing moves the totals for all its lines at once.
        QList<TotalsChange> all = m_deferred.take(m_pending.batch);
        all += m_pending.totals;
        m_pending.totals = MergedTotals(all);
    } else {
        // The unit keeps its own copy, which goes into the journal with it. apply() does not move
        // it, but recover() rebuilds the deferred totals from these copies.
        m_deferred[m_pending.batch] += m_pending.totals;
    }
    // The whole unit is in the journal before the first row is written, so whatever apply() leaves
    // undone can be completed by recover(). The mark comes last: a document marked before it is in
    // the books would be lost to later runs if this one died.
    m_journal->begin(m_pending);
    apply(m_pending, false);
    if (m_pending.mark)
        queueMark(m_pending.id, *m_pending.mark);
    if (m_pending.closesBatch)
        m_openBatchUnits = 0;
    else
        ++m_openBatchUnits;
    discard();
}

// For rows that belong to no batch. With batched false, recover() does not look for a batch to
// close. Totals must not be gathered into such a unit, since apply() moves them only for a unit
// that closes a batch.
void LedgerPosting::commitUnbatched(std::optional<PostingMark> mark)
{
    m_pending.batched = false;
    m_pending.batch = 0;
    m_pending.period = 0;
    m_pending.user = state().CurrentUser;
    m_pending.mark = std::move(mark);
    m_journal->begin(m_pending);
    apply(m_pending, false);
    if (m_pending.mark)
        queueMark(m_pending.id, *m_pending.mark);
    discard();
}

// For a row that needs its mark but no ledger rows; 0 stands for no unit. The journal does not
// know of such a mark beforehand, so if the run dies before flushMarks() the row simply stays
// unmarked.
void LedgerPosting::markOnly(const PostingMark &mark)
{
    queueMark(0, mark);
}

int LedgerPosting::newId(IdKind kind)
{
    // The kind is used as the index, so its values must follow the order in which the constructor
    // lists the pools.
    return takeId(m_pools[size_t(kind)]);
}

void LedgerPosting::gatherRow(ParadoxTable &table, const QList<QPair<QString, QVariant>> &values)
{
    addRow(table, values);
}

// The values must be the final contents of the fields and not differences: recover() may apply the
// same edit a second time, and that has to give the same row.
void LedgerPosting::gatherEdit(ParadoxTable &table, const QList<QPair<QString, QVariant>> &key,
                               const QList<QPair<QString, QVariant>> &values)
{
    TryValues(table, values);
    m_pending.edits.append({table.name(), key, values});
}

// Carried out by apply() after the unit's rows and edits, so a code reaches the database only once
// the ledger has the record it belongs to.
void LedgerPosting::gatherWriteBack(const DatabaseWriteBack &writeBack)
{
    m_pending.writeBacks.append(writeBack);
}

ParadoxTable &LedgerPosting::creditorTable()
{
    return *m_creditors;
}

std::optional<int> LedgerPosting::salesmanGroup(const QString &name) const
{
    const auto it = m_look->groups.constFind(name);
    return it == m_look->groups.constEnd() ? std::nullopt : std::optional<int>(*it);
}

std::optional<int> LedgerPosting::creditorAccount(const QString &code) const
{
    const auto it = m_look->creditorCodes.constFind(code);
    return it == m_look->creditorCodes.constEnd() ? std::nullopt : std::optional<int>(*it);
}

bool LedgerPosting::hasAccountCode(const QString &code) const
{
    return m_look->accountCodes.contains(code);
}

// The pointer leads into the look-up itself. Use it before the next commit: a new stock item
// entered by learn() can move the entries.
const LedgerStockItem *LedgerPosting::stockItem(const QString &code) const
{
    const auto it = m_look->stock.constFind(code);
    return it == m_look->stock.constEnd() ? nullptr : &*it;
}

// Type 12 asks only the purchase documents; any other type asks all documents, purchases included.
bool LedgerPosting::hasDocument(const QString &reference, int type) const
{
    return type == 12 ? m_look->purchaseDocNos.contains(reference) : m_look->docNos.contains(reference);
}

void LedgerPosting::BalanceAndCloseBatch(Money total, const QDate &date)
{
    // The batch's documents and payments are in the books: their marks go in
    // first, so that a run cut short at the closing has left nothing to select.
    flushMarks();
    // The total must be the sum of the amounts booked in the batch, or the batch does not add up
    // to zero. The closing unit is committed with a batch amount of zero, as it is the balance and
    // not a part of it. Rows still pending from earlier would go in with it, so commit those
    // first.
    PostLedgerTransaction(kBalancing, QStringLiteral("0"), total.toDouble(), date);
    CloseLedgerBatch();
    commit(date, Money(), std::nullopt);
}

// The rows that identify a row of each table the units write.
bool LedgerPosting::rowPresent(ParadoxTable &table, const LedgerRow &row)
{
    // Names here are dataset names, not files. A table newly written through gatherRow() needs its
    // entry: ordinary posting works without one, and the lack shows only when recover() has to ask
    // whether a row was written.
    static const std::map<QString, QStringList> keys = {
        {QStringLiteral("tblMessage"), {QStringLiteral("WMessageID")}},
        {QStringLiteral("tblDocHeader"), {QStringLiteral("WDocID")}},
        {QStringLiteral("tblDocLine"), {QStringLiteral("WDocID"), QStringLiteral("WDocLineID")}},
        {QStringLiteral("LMTransAct"), {QStringLiteral("WTransactionID")}},
        {QStringLiteral("LMBatCon"), {QStringLiteral("WBatchID")}},
        {QStringLiteral("tblAccount"), {QStringLiteral("WAccountID")}},
        {QStringLiteral("LMStockTable"), {QStringLiteral("WStockID")}},
        {QStringLiteral("creditordetail"), {QStringLiteral("WAccountID")}},
        {QStringLiteral("creditor.DB"), {QStringLiteral("WAccountID")}},
        {QStringLiteral("LMTotal"), {QStringLiteral("WAccountID"), QStringLiteral("WPeriodID"), QStringLiteral("BActual")}},
    };
    const auto it = keys.find(row.dataset);
    if (it == keys.end())
        throw LedgerError(QStringLiteral("The posting journal cannot tell whether a row of \"%1\" was written.").arg(row.dataset));
    QList<LedgerCondition> conditions;
    for (const QString &f : it->second)
        conditions.append({f, row.value(f)});
    return table.locate(conditions);
}

// Writes a unit in a fixed order: rows, edits, write-backs, totals, and then the note that it is
// done. If the run dies anywhere before that note, recover() calls this again with recovering set,
// so each step has to stand being repeated.
void LedgerPosting::apply(LedgerUnit &unit, bool recovering)
{
    for (const LedgerRow &row : std::as_const(unit.rows)) {
        ParadoxTable &t = dataset(row.dataset);
        if (!t.isActive())
            t.open();
        // A row that was already written is left alone. It needs no learn() either, since
        // loadLookups() read it from the table before the recovery began.
        if (recovering && rowPresent(t, row))
            continue;
        t.append();
        for (const auto &[field, value] : row.values)
            t.setValue(field, value);
        t.post();
        // Called while the new row is still the current one, because learn() reads some fields
        // back from the table.
        learn(t, row);
    }
    // Repeated without a check: an edit sets the same values again, and a write-back changes only
    // a field that is still empty.
    for (const LedgerEdit &e : std::as_const(unit.edits))
        applyEdit(e);
    for (const DatabaseWriteBack &w : std::as_const(unit.writeBacks))
        applyWriteBack(w);
    if (unit.closesBatch)
        applyTotals(unit, recovering);
    // Last on purpose: a unit noted as done is not applied again, so nothing of it may still be
    // open here.
    m_journal->done(unit.id);
}

// What a row just written adds to the look-ups.
void LedgerPosting::learn(ParadoxTable &t, const LedgerRow &row)
{
    TLMData &lm = m_src.lm;
    Lookups &k = *m_look;
    if (&t == &lm.tblDocHeader) {
        const QString docNo = row.value(QStringLiteral("SDocNo")).toString();
        k.docNos.insert(docNo);
        if (row.value(QStringLiteral("WTypeID")).toInt() == 12)
            k.purchaseDocNos.insert(docNo);
    } else if (&t == &lm.tblAccount) {
        const int id = row.value(QStringLiteral("WAccountID")).toInt();
        const int type = row.value(QStringLiteral("WAccountTypeID")).toInt();
        // Read back from the table and not from the gathered values, so that later look-ups
        // compare with the text as stored.
        const QString code = t.text(QStringLiteral("SAccountCode")); // as the table keeps it
        k.accountTypes.insert(id, type);
        k.accountCodes.insert(code);
        if (type == 2 && !k.creditorCodes.contains(code))
            k.creditorCodes.insert(code, id);
    } else if (&t == &lm.LMStockTable) {
        LedgerStockItem item;
        item.id = row.value(QStringLiteral("WStockID")).toInt();
        item.code = t.text(QStringLiteral("SStockCode"));
        item.description = t.text(QStringLiteral("SDescription"));
        item.extraDesc = t.text(QStringLiteral("SExtraDesc"));
        item.price1 = t.number(QStringLiteral("FSellingPrice1"));
        item.price2 = t.number(QStringLiteral("FSellingPrice2"));
        // As in loadLookups(), the first item of a code stays. The item's number is entered only
        // together with it, so stockCodes keeps naming just the items held in stock.
        if (!k.stock.contains(item.code)) {
            k.stock.insert(item.code, item);
            k.stockCodes.insert(item.id, item.code);
        }
    } else if (&t == &lm.LMTotal && row.value(QStringLiteral("BActual")).toBool()) {
        const qint64 key = TotalsKey(row.value(QStringLiteral("WAccountID")).toInt(), row.value(QStringLiteral("WPeriodID")).toInt());
        // Makes a newly written actual total known at once, so that addTotal() can find it for the
        // next posting. Without a current row there is no position to remember.
        if (!k.totals.contains(key) && t.currentRow() >= 0)
            k.totals.insert(key, t.currentRow());
    }
}

// A row a unit changes: found by its key (read again once when another program
// moved it); one no longer in the table is listed and left.
void LedgerPosting::applyEdit(const LedgerEdit &e)
{
    ParadoxTable &t = dataset(e.dataset);
    if (!t.isActive())
        t.open();
    QList<LedgerCondition> key;
    for (const auto &[field, value] : e.key)
        key.append({field, value});
    // At most two attempts. A row not found, or changed by another program, leads to one refresh
    // and a second try. If it is still missing then, it is listed and the unit goes on; if it
    // changed again, the error goes to the caller and the unit stays unfinished in the journal.
    for (int attempt = 1;; ++attempt) {
        if (!t.locate(key)) {
            if (attempt == 1) {
                t.refresh();
                continue;
            }
            addError(ErrorListEntry(e.dataset, QStringLiteral("A row the posting changes is no longer in %1, not changed").arg(t.tableName()), QString()));
            return;
        }
        try {
            t.edit();
            for (const auto &[field, value] : e.values)
                t.setValue(field, value);
            t.post();
            break;
        } catch (const LedgerRowChanged &) {
            t.cancel();
            if (attempt > 1)
                throw;
            t.refresh();
        }
    }
    if (&t == &m_src.lm.LMStockTable) {
        // An item that is not in the look-up, because another one with the same code comes first,
        // has no entry here and changes nothing.
        const auto code = m_look->stockCodes.constFind(t.integer(QStringLiteral("WStockID")));
        if (code != m_look->stockCodes.constEnd()) {
            LedgerStockItem &item = m_look->stock[*code];
            item.description = t.text(QStringLiteral("SDescription"));
            item.extraDesc = t.text(QStringLiteral("SExtraDesc"));
            item.price1 = t.number(QStringLiteral("FSellingPrice1"));
            item.price2 = t.number(QStringLiteral("FSellingPrice2"));
        }
    }
}

// A code written back into the database while the field is still empty and the
// row is still the one meant. The journal names table and fields: only these.
void LedgerPosting::applyWriteBack(const DatabaseWriteBack &w)
{
    static const QStringList tables{QStringLiteral("invoice_db"), QStringLiteral("invoiceitem_db")};
    static const QStringList fields{QStringLiteral("GLDebNo"), QStringLiteral("LMStockNo"), QStringLiteral("InvNo"),
                                    QStringLiteral("BranchNo"), QStringLiteral("LinkId"), QStringLiteral("StockNo")};
    if (!tables.contains(w.table) || !fields.contains(w.field))
        throw LedgerError(QStringLiteral("The posting journal names a database field \"%1.%2\" the program does not write.").arg(w.table, w.field));
    const QString field = QuoteIdentifier(w.field);
    // For GLDebNo in invoice_db, matched on InvNo, this becomes: UPDATE invoice_db SET GLDebNo = ?
    // WHERE Nr = ? AND (GLDebNo IS NULL OR GLDebNo = '') AND InvNo <=> ?. The values follow in
    // that order: the code, the row number, then the match values. When no row fits, nothing
    // changes and no error is raised.
    QString sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE Nr = ? AND (%2 IS NULL OR %2 = '')").arg(QuoteIdentifier(w.table), field);
    QVariantList values{w.value, w.nr};
    for (const auto &[f, v] : w.match) {
        if (!fields.contains(f))
            throw LedgerError(QStringLiteral("The posting journal names a database field \"%1.%2\" the program does not write.").arg(w.table, f));
        // The operator <=> also finds null equal to null; with a plain = a row whose field is null
        // would never match.
        sql += QStringLiteral(" AND %1 <=> ?").arg(QuoteIdentifier(f));
        values << v;
    }
    RunSql(m_src.db, sql, values);
}

// Each total is noted in the journal before it moves, so that a run that was
// killed between the two can tell whether the amount is in it.
void LedgerPosting::applyTotals(LedgerUnit &unit, bool recovering)
{
    ParadoxTable &totals = m_src.lm.LMTotal;
    const auto &before = m_journal->found().before;
    // The position i names the change in the journal, so the list must be the same when the unit
    // is applied again. Changes of 0 are passed over but keep their position.
    for (int i = 0; i < unit.totals.size(); ++i) {
        const TotalsChange &c = unit.totals[i];
        if (c.amount == 0)
            continue;
        for (int attempt = 1;; ++attempt) {
            // Looked up anew in each attempt, as a refresh gives the rows other positions. The
            // total existed when the movement was noted, so its absence now is an error, and the
            // unit stays unfinished in the journal.
            const int row = m_look->totals.value(TotalsKey(c.account, c.period), -1);
            if (row < 0)
                throw LedgerError(QStringLiteral("Table \"Totals.DB\" has lost the actual total of account %1 for period %2.")
                                      .arg(c.account)
                                      .arg(c.period));
            const double now = totals.value(row, QStringLiteral("FAmount")).toDouble();
            // Example: the journal noted 500 before a movement of 20. If the total is now 520 it
            // has moved and is left; if it is still 500 the run died before writing, and the 20 is
            // added. On the second attempt the question is settled already: the first found the
            // amount missing, and its post wrote nothing.
            if (recovering && attempt == 1) {
                const auto noted = before.find({unit.id, i});
                if (noted != before.end() && noted->second != now)
                    break; // the amount is in the total already
            }
            m_journal->totalBefore(unit.id, i, now);
            try {
                totals.moveTo(row);
                totals.edit();
                totals.setValue(QStringLiteral("FAmount"), now + c.amount);
                totals.post();
                break;
            } catch (const LedgerRowChanged &) {
                // Another program moved the totals' rows: read them again once.
                totals.cancel();
                if (attempt > 1)
                    throw;
                totals.refresh();
                // The old positions are worthless after the refresh, so the map is built again by
                // the rule of loadLookups(): actual totals only, the first row counts.
                m_look->totals.clear();
                for (int r = 0; r < totals.recordCount(); ++r) {
                    if (!totals.value(r, QStringLiteral("BActual")).toBool())
                        continue;
                    const qint64 key = TotalsKey(totals.value(r, QStringLiteral("WAccountID")).toInt(),
                                                 totals.value(r, QStringLiteral("WPeriodID")).toInt());
                    if (!m_look->totals.contains(key))
                        m_look->totals.insert(key, r);
                }
            }
        }
    }
}

// --- marks in the database ------------------------------------------------------------

namespace {

// Sets the marks of one kind in one statement: each row takes its own value
// where it is still unmarked and is the row the mark was meant for (the same
// document reference, or the same paid invoice). Returns the marks whose row
// this database does not hold.
std::vector<PostingMark> ApplyMarks(const QSqlDatabase &db, const std::vector<const PostingMark *> &marks)
{
    // The kind of the first mark decides the table and the conditions for all, so the caller must
    // pass marks of one kind only.
    if (marks.empty())
        return {};
    const PostingMark::Kind kind = marks.front()->kind;
    const bool invoices = kind != PostingMark::Kind::Payment;
    QString rows;
    QVariantList values;
    for (const PostingMark *m : marks) {
        // The marks become a small table inside the statement. Two marks give SELECT ? AS Nr, ? AS
        // Mark, ? AS Ident UNION ALL SELECT ?, ?, ? with six values, three to a mark in that
        // order. Only the first part names the columns. For payments, mark and identity are bound
        // as numbers.
        rows += rows.isEmpty() ? QStringLiteral("SELECT ? AS Nr, ? AS Mark, ? AS Ident") : QStringLiteral(" UNION ALL SELECT ?, ?, ?");
        if (invoices)
            values << m->nr << m->value << m->identity;
        else
            values << m->nr << m->value.toLongLong() << m->identity.toLongLong();
    }
    // A purchase's reference has two forms: the purchase screen's ("P" branch
    // number) and the bulk run's ("P" number).
    const QString same = kind == PostingMark::Kind::Invoice ? QStringLiteral("CONCAT('N', IFNULL(t.BranchNo, 0), t.InvNo) = m.Ident")
        : kind == PostingMark::Kind::Purchase
        ? QStringLiteral("t.InvClose = 'PurcC' AND (CONCAT('P', IFNULL(t.BranchNo, 0), t.InvNo) = m.Ident OR CONCAT('P', t.InvNo) = m.Ident)")
        : QStringLiteral("t.LinkID = m.Ident");
    const QString table = invoices ? QStringLiteral("invoice_db") : QStringLiteral("trans_db");
    // In invoice_db an empty text counts as unmarked just like null; in trans_db only null does. A
    // row that already has a mark keeps it.
    const QString unmarked = invoices ? QStringLiteral("(t.ShiftSet = '' OR t.ShiftSet IS NULL)") : QStringLiteral("t.ShiftSet IS NULL");
    const int set = RunSql(db, QStringLiteral("UPDATE %1 t JOIN (%2) m ON t.Nr = m.Nr SET t.ShiftSet = m.Mark WHERE %3 AND %4")
                                   .arg(table, rows, unmarked, same),
                           values)
                        .numRowsAffected();
    if (set == int(marks.size()))
        return {};
    // Some were marked before (a run that died after committing them), or are
    // another database's: those that no row of this one matches.
    // (The table's own column: the client library cannot fetch a column made of parameters.)
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT t.Nr FROM %1 t JOIN (%2) m ON t.Nr = m.Nr WHERE %3").arg(table, rows, same), values);
    std::set<qlonglong> here;
    while (q.next())
        here.insert(q.value(0).toLongLong());
    std::vector<PostingMark> foreign;
    for (const PostingMark *m : marks)
        if (!here.count(m->nr))
            foreign.push_back(*m);
    return foreign;
}

std::vector<PostingMark> ApplyMarks(const QSqlDatabase &db, const std::vector<PostingMark> &marks)
{
    std::vector<PostingMark> foreign;
    // Sorts the marks by kind and sends at most 200 in a statement, which makes 600 bound values.
    // The flush after the inner loop takes the rest; an empty group returns at once.
    for (const PostingMark::Kind kind : {PostingMark::Kind::Invoice, PostingMark::Kind::Payment, PostingMark::Kind::Purchase}) {
        std::vector<const PostingMark *> group;
        const auto flush = [&] {
            for (const PostingMark &m : ApplyMarks(db, group))
                foreign.push_back(m);
            group.clear();
        };
        for (const PostingMark &m : marks) {
            if (m.kind != kind)
                continue;
            group.push_back(&m);
            if (group.size() >= 200)
                flush();
        }
        flush();
    }
    return foreign;
}

} // namespace

void LedgerPosting::queueMark(int unitId, const PostingMark &mark)
{
    // The unit's number stays with the mark, so that flushMarks() can tell the journal which units
    // need no more marking.
    m_marks.emplace_back(unitId, mark);
    if (m_marks.size() >= 200)
        flushMarks();
}

void LedgerPosting::flushMarks()
{
    if (m_marks.empty())
        return;
    std::vector<int> ids;
    std::vector<PostingMark> marks;
    for (const auto &[id, mark] : m_marks) {
        ids.push_back(id);
        marks.push_back(mark);
    }
    std::vector<PostingMark> foreign;
    {
        // The marks go into the database in one transaction, and the journal learns of it only
        // afterwards. If the run dies between the two, recover() sets the same marks again, which
        // changes nothing in rows that have theirs.
        Transaction t(m_src.db);
        foreign = ApplyMarks(m_src.db, marks);
        t.commit();
    }
    // A document of another database posted into the same books keeps its mark
    // in the journal until a run of that database sets it.
    for (const PostingMark &m : foreign) {
        // Held before the units are noted as marked: the other way round, a run that died in
        // between would lose the mark. m_held carries these marks over each reset of the journal.
        m_held.push_back(m);
        m_journal->hold(m);
    }
    m_journal->marked(ids);
    m_marks.clear();
}

// --- an interrupted run ------------------------------------------------------------

void LedgerPosting::recover()
{
    // Completes what the journal of an earlier run left open, in this order: unfinished units,
    // missing marks, unclosed batches. Only then is the journal emptied.
    const PostingJournal::State found = m_journal->found();
    const std::set<int> done(found.done.begin(), found.done.end());
    const std::set<int> marked(found.marked.begin(), found.marked.end());
    std::vector<LedgerUnit> units = found.units;
    for (LedgerUnit &u : units)
        if (!done.count(u.id))
            apply(u, true);
    // Units finished earlier are included, as their mark may still be missing. The marks go
    // straight into the queue and are set by the next flushMarks().
    for (const LedgerUnit &u : units)
        if (u.mark && !marked.count(u.id))
            m_marks.emplace_back(u.id, *u.mark);
    // Marks held for another database are tried on this one. Those that belong here are now set;
    // the rest stay held for a later run.
    for (const PostingMark &m : ApplyMarks(m_src.db, found.heldMarks))
        m_held.push_back(m);

    // Batches that got lines but no control row: balanced with what their units
    // collected, dated and numbered as their last unit.
    std::map<int, std::vector<const LedgerUnit *>> batches;
    std::set<int> closed;
    // A batch counts as closed when the journal has its closing unit, even if that unit was
    // completed only a moment ago by the loop above. Units committed without a batch are left out.
    for (const LedgerUnit &u : units) {
        if (u.closesBatch)
            closed.insert(u.closesBatch);
        else if (u.batched)
            batches[u.batch].push_back(&u);
    }
    LedgerPostingState &st = state();
    for (const auto &[batch, members] : batches) {
        if (closed.count(batch) || members.empty())
            continue;
        // Thrown only when there is a batch to close: without batch type and bank account the
        // balancing line cannot be booked. The journal is not reset, so a run with proper settings
        // can still do it.
        if (!m_settings.batchSettingsError.isEmpty())
            throw LedgerError(m_settings.batchSettingsError);
        const LedgerUnit &last = *members.back();
        // Example: two units with batch amounts 100.00 and 50.50 and no closing unit are balanced
        // with 150.50.
        Money total;
        for (const LedgerUnit *u : members)
            total += Money::nearest(u->batchAmount);
        st.CurrentBatch = batch;
        st.CurrentPeriod = last.period;
        st.CurrentUser = last.user;
        // Built anew from the units in the journal, since those already done had their totals
        // deferred in the run that died. The commit inside BalanceAndCloseBatch() takes this entry
        // out of the map, so the reference must not be used after that call.
        QList<TotalsChange> &deferred = m_deferred[batch];
        deferred.clear();
        for (const LedgerUnit *u : members)
            deferred += u->totals;
        BalanceAndCloseBatch(total, last.date);
        addError(ErrorListEntry(QStringLiteral("Batch %1").arg(batch),
                                QStringLiteral("Batch of an interrupted end of shift balanced and closed"), QString()));
    }
    // Has to come before the reset, which drops the journal's record of which units still need
    // their marks. Held marks are handed to the new journal.
    flushMarks();
    if (!found.isEmpty())
        m_journal->reset(m_held);
    m_openBatchUnits = 0;
}

// --- the end of a run -----------------------------------------------------------------

void LedgerPosting::finish()
{
    // Does nothing when the run is not open, so a second call, or one after abandon(), has no
    // effect.
    if (!m_open)
        return;
    // Checked before anything is changed. Emptying the journal with a batch open would lose the
    // units from which recover() could balance it.
    if (m_openBatchUnits > 0)
        throw std::logic_error("a posting run ended with a batch left open");
    flushMarks();
    // Numbers taken but not used go back while nobody has taken one since.
    for (IdPool &p : m_pools) {
        // Example: of a block 501 to 532 with 510 next, the numbers from 510 on are offered back.
        // A failure is ignored, as it costs only a gap in the numbering.
        try {
            m_src.lm.ReturnLedgerIds(QLatin1String(p.counter), p.next, p.end);
        } catch (const LedgerError &) {
        }
        p.next = p.end = 0;
    }
    // Only after the marks are set, for the same reason as in recover(): from here on the journal
    // can no longer supply them.
    m_journal->reset(m_held);
    m_journal->close();
    m_open = false;
}

// Ends a run that failed, and must not throw itself. The journal is closed but not emptied, so the
// next open() completes unfinished units and closes the open batch.
void LedgerPosting::abandon() noexcept
{
    if (!m_open)
        return;
    m_src.lm.LMTotal.cancel();
    try {
        // Marks for units already written are set if the database still answers. If not, they
        // remain in the journal with their units, and recover() sets them.
        flushMarks();
    } catch (...) {
    }
    if (m_journal)
        m_journal->close();
    m_open = false;
}
