/*
 * Posts closed purchase invoices from the database into the ledger, either one at a time or all
 * unposted ones in a run. Both entry points open the ledger connection, check the input tax
 * account, read each purchase afresh, make sure its creditor exists and hand it to
 * PostPurchaseDocument. That method checks everything first, then gathers rows and edits in the
 * shared LedgerPosting and commits them as one unit with the purchase's mark. Problems with a
 * single document go to the error list and skip that document, while a ledger in use ends the
 * call. finish() or abandon() has to run before the connection is closed.
 */
#include "ledger/PurchasePosting.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ExtractList.h"
#include "core/IniFile.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "core/TextUtils.h"
#include "ledger/LMDataMod.h"
#include "ledger/LedgerError.h"
#include "pos/DocumentCodes.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QThread>

namespace {

// Stored in the document header and also used to look for an existing document, so both places
// must use the same value.
constexpr int kPurchaseDocument = 12;
constexpr int kPurchaseLine = 90;

// The ledger's prices exclude VAT at the fixed 14 %.
double LedgerPrice(Money localPrice)
{
    // At 14 per cent a local price of 114 becomes 100, and 100 becomes 87.7192..., which is left
    // unrounded. TwoDecimals does the rounding where prices are compared.
    return double(localPrice.toLongDouble() * 100 / (100 + kVatPercent));
}

QString TwoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

// The short date format the ledger settings ask for while purchases are posted,
// set back to the program's own however the posting ends.
class PostingDateFormat {
public:
    explicit PostingDateFormat(const IniFile &settings)
    {
        // Without a setting the current format stays as it is.
        const QString format = settings.readString(Keys::LMDateFormat);
        if (!format.isEmpty())
            SetShortDateFormat(format);
    }
    // Sets a fixed format, not the one found on entry, and does so even if the constructor changed
    // nothing.
    ~PostingDateFormat() { SetShortDateFormat(QStringLiteral("yyyy/MM/dd")); }
    PostingDateFormat(const PostingDateFormat &) = delete;
    PostingDateFormat &operator=(const PostingDateFormat &) = delete;
};

// Tax.DB lists the input tax account.
bool InputTaxListed(TLMData &lm)
{
    // A missing setting reads as 0, and the run goes on only if the table lists that number.
    const int taxId = lm.settings().readInteger(QLatin1String(Keys::LMInputTaxId.section), QLatin1String(Keys::LMInputTaxId.key), 0);
    // Needs the ledger connection open. The table is closed again before the posting run opens its
    // own.
    lm.LMTax.open();
    const bool found = lm.LMTax.locate(QStringLiteral("WAccountID"), taxId);
    lm.LMTax.close();
    return found;
}

// A creditor code of six characters no account has yet: "C", the first two
// letters of the name and the account number, else with one letter, else with
// none, else the first free "C" and five digits.
QString NewCreditorCode(const LedgerPosting &posting, const QString &name, int account)
{
    // For a name starting with "Ab" and account 57 the candidates are CAB57, CA57 and C57. An
    // empty name gives C57 for each of them.
    const QString letters = StripBlanks(name).left(2).toUpper();
    const QString number = QString::number(account);
    for (const QString &candidate : {QStringLiteral("C") + letters + number, QStringLiteral("C") + letters.left(1) + number,
                                     QStringLiteral("C") + number}) {
        // Cut to the ledger's six characters: with account 1234, CAB1234 becomes CAB123. The cut
        // can make two accounts share a candidate, which is why the shortened code is the one
        // looked up.
        const QString code = candidate.left(6);
        if (!posting.hasAccountCode(code))
            return code;
    }
    // Counts up from C00001 until a code is free.
    for (int n = 1;; ++n) {
        const QString code = QStringLiteral("C%1").arg(n, 5, 10, QLatin1Char('0'));
        if (!posting.hasAccountCode(code))
            return code;
    }
}

// The local item of a purchase line: the head office's item with its code.
std::optional<LocalStockItem> LocalItem(const QSqlDatabase &db, const QString &code)
{
    // A null QString would be bound as SQL NULL, and a comparison with NULL matches no row, so
    // empty text is passed instead. If several items share the code, the one with the lowest Nr is
    // taken.
    QSqlQuery q = RunSql(db,
                         QStringLiteral("SELECT Description, ExtraDescr, SalesPrice, SalesPrice2 FROM stock_db "
                                        "WHERE BranchNo IS NULL AND LMStockNo = ? ORDER BY Nr LIMIT 1"),
                         {code.isNull() ? QStringLiteral("") : code}); // a line without a code: the item whose code is empty
    if (!q.next())
        return std::nullopt;
    return LocalStockItem{q.value(0).toString(), q.value(1).toString(), Money::fromVariant(q.value(2)),
                          Money::fromVariant(q.value(3))};
}

} // namespace

// --- what a purchase looks like -----------------------------------------------------

QString PurchaseToPost::listName() const
{
    return QStringLiteral("%1/%2").arg(branchNo).arg(invNo);
}

QString PurchaseToPost::windowReference() const
{
    // Branch and number stand together without a separator: branch 0 and invoice 512 give P0512. A
    // NULL branch was read as 0 and gives the same.
    return QStringLiteral("P%1%2").arg(branchNo).arg(invNo);
}

QString PurchaseToPost::bulkReference() const
{
    // Leaves the branch out, so invoice 512 is P512 here. PostPurchaseDocument looks for both
    // forms, since the same purchase may have been posted either way.
    return QStringLiteral("P%1").arg(invNo);
}

// Reads the header and its lines as they are now. Gives nothing when the header row is gone; a
// purchase without lines comes back with an empty list.
std::optional<PurchaseToPost> ReadPurchase(const QSqlDatabase &db, qlonglong nr)
{
    // The values are fetched by position, so the column list and the indexes below have to change
    // together.
    QSqlQuery h = RunSql(db,
                         QStringLiteral("SELECT InvNo, BranchNo, InvClose, InvBy, InvoiceType, GLDebNo, ClientName, ClientTelW, "
                                        "ClientTelC, ClientAdr1, ClientAdr2, ClientAdr3, ClientPCode, ClientVatNo, ClientEMail, "
                                        "RefNo, ShiftSet, InvDate FROM invoice_db WHERE Nr = ?"),
                         {nr});
    if (!h.next())
        return std::nullopt;
    PurchaseToPost p;
    p.nr = nr;
    p.invNo = h.value(0).toLongLong();
    // Kept beside the number because toInt() turns NULL into 0, and the creditor's write-back has
    // to match the row on the value it really holds.
    p.branchValue = h.value(1);
    p.branchNo = h.value(1).toInt();
    p.invClose = h.value(2).toString();
    p.invBy = h.value(3).toString();
    p.invoiceType = h.value(4).toString();
    p.glDebNo = h.value(5).toString();
    p.clientName = h.value(6).toString();
    p.clientTelW = h.value(7).toString();
    p.clientTelC = h.value(8).toString();
    p.clientAdr1 = h.value(9).toString();
    p.clientAdr2 = h.value(10).toString();
    p.clientAdr3 = h.value(11).toString();
    p.clientPCode = h.value(12).toString();
    p.clientVatNo = h.value(13).toString();
    p.clientEMail = h.value(14).toString();
    p.refNo = h.value(15).toString();
    p.shiftSet = h.value(16).toString();
    p.invDate = h.value(17).toInt();
    // The order by Nr becomes the order of the lines in the ledger document.
    QSqlQuery l = RunSql(db,
                         QStringLiteral("SELECT Nr, StockNo, LMStockNo, Description, ExtraDescr, Barcode, ModelNo, Qty, CostPrice, "
                                        "Price, Price2, Discount FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr"),
                         {nr});
    while (l.next()) {
        PurchaseLineToPost line;
        line.nr = l.value(0).toLongLong();
        line.stockNo = l.value(1).toLongLong();
        line.lmStockNo = l.value(2).toString();
        line.description = l.value(3).toString();
        line.extraDescr = l.value(4).toString();
        line.barcode = l.value(5).toString();
        line.modelNo = l.value(6).toString();
        line.qty = Money::fromVariant(l.value(7));
        line.costPrice = Money::fromVariant(l.value(8));
        line.price = Money::fromVariant(l.value(9));
        line.price2 = Money::fromVariant(l.value(10));
        line.discount = Money::fromVariant(l.value(11));
        p.lines.push_back(line);
    }
    return p;
}

// Lists the fields in which the ledger's item differs from the local one, with their new values;
// an empty list means there is nothing to edit.
QList<QPair<QString, QVariant>> LedgerStockChanges(const LedgerStockItem &ledger, const LocalStockItem &local)
{
    // Prices count as different only if they differ at two decimals. A local price of 100 gives
    // 87.7192..., which equals a stored 87.72, so such an item is not edited again with each
    // purchase. When a price does differ, the unrounded value is passed on.
    QList<QPair<QString, QVariant>> changes;
    const double price1 = LedgerPrice(local.salesPrice);
    const double price2 = LedgerPrice(local.salesPrice2);
    if (TwoDecimals(ledger.price1) != TwoDecimals(price1))
        changes.append({QStringLiteral("FSellingPrice1"), price1});
    if (TwoDecimals(ledger.price2) != TwoDecimals(price2))
        changes.append({QStringLiteral("FSellingPrice2"), price2});
    // Only the first 35 characters are compared, the length a ledger description has in this code.
    // A local text of 40 characters whose first 35 match is no change.
    if (ledger.description != local.description.left(35))
        changes.append({QStringLiteral("SDescription"), local.description});
    if (ledger.extraDesc != local.extraDescr)
        changes.append({QStringLiteral("SExtraDesc"), local.extraDescr});
    return changes;
}

// --- the routines -------------------------------------------------------------------

void PurchasePosting::listError(const PurchaseToPost &purchase, const QString &message)
{
    m_posting.addError(ErrorListEntry(purchase.listName(), message, purchase.invBy));
}

// Stores the creditor as a unit of its own, ahead of the purchase: an account row, a creditor row
// and its zero totals. Returns false when the ledger refuses a value; the purchase is then already
// in the error list and nothing gathered remains.
bool PurchasePosting::CreateLedgerCreditor(PurchaseToPost &purchase)
{
    TLMData &lm = m_posting.sources().lm;
    const int account = m_posting.newId(LedgerPosting::IdKind::Account);
    // Remembered because code is filled either way, and just a made-up code has to go back into
    // the purchase invoice.
    const bool generated = purchase.glDebNo.isEmpty();
    const QString code = generated ? NewCreditorCode(m_posting, purchase.clientName, account) : purchase.glDebNo;
    try {
        // The code is stored whole and in halves: CAB123 also gives CAB and 123.
        m_posting.gatherRow(lm.tblAccount, {{QStringLiteral("WAccountID"), account},
                                            {QStringLiteral("SDescription"), purchase.clientName},
                                            {QStringLiteral("WAccountTypeID"), 2},
                                            {QStringLiteral("WReportingGroup1ID"), 0},
                                            {QStringLiteral("WReportingGroup2ID"), 0},
                                            {QStringLiteral("DSysDate"), QDateTime::currentDateTime()},
                                            {QStringLiteral("SAccountCode"), code},
                                            {QStringLiteral("SMainAccountCode"), code.left(3)},
                                            {QStringLiteral("SSubAccountCode"), code.mid(3, 3)}});
        m_posting.gatherRow(m_posting.creditorTable(), {{QStringLiteral("WAccountID"), account},
                                                        {QStringLiteral("SPostal1"), purchase.clientAdr1},
                                                        {QStringLiteral("SPostal2"), purchase.clientAdr2},
                                                        {QStringLiteral("SPostal3"), purchase.clientAdr3},
                                                        {QStringLiteral("SPostalCode"), purchase.clientPCode},
                                                        {QStringLiteral("STelephone1"), purchase.clientTelW},
                                                        {QStringLiteral("STelephone2"), purchase.clientTelC},
                                                        {QStringLiteral("SEmail"), purchase.clientEMail},
                                                        {QStringLiteral("SReference"), purchase.clientVatNo}});
        // Actual totals for periods 0 to 26, and the other kind for period 0 and 14 to 26.
        const auto total = [&](int period, bool actual) {
            m_posting.gatherRow(lm.LMTotal, {{QStringLiteral("WAccountID"), account},
                                             {QStringLiteral("WPeriodID"), period},
                                             {QStringLiteral("BActual"), actual},
                                             {QStringLiteral("FAmount"), 0.0}});
        };
        // Together with the calls below this makes 41 rows: 27 actual ones for periods 0 to 26,
        // and 14 of the other kind, for period 0 and the 13 periods 14 to 26.
        for (int period = 0; period <= 26; ++period)
            total(period, true);
        total(0, false);
        for (int period = 14; period <= 26; ++period)
            total(period, false);
    } catch (const LedgerInUse &) {
        // A ledger held by another program is no fault of this purchase, so it goes up to the
        // caller, which abandons the run, instead of being listed.
        throw;
    } catch (const LedgerError &e) {
        // Drops the rows gathered before the failure, which would otherwise end up in the next
        // unit.
        m_posting.discard();
        QString why = e.message();
        listError(purchase, QStringLiteral("Ledmoor cannot store this creditor (%1), Invoice skipped").arg(why.replace(QLatin1Char('"'), QLatin1Char('\''))));
        return false;
    }
    if (generated)
        m_posting.gatherWriteBack({QStringLiteral("invoice_db"), purchase.nr, QStringLiteral("GLDebNo"), code,
                                   {{QStringLiteral("InvNo"), purchase.invNo}, {QStringLiteral("BranchNo"), purchase.branchValue}}});
    // No mark is given: the purchase itself is not posted yet and gets its mark with its own unit.
    m_posting.commitUnbatched(std::nullopt);
    // Set after the commit, so that PostPurchaseDocument looks up the new account by this code.
    // After a failure the purchase keeps the code it had.
    purchase.glDebNo = code;
    return true;
}

// Works in two passes. The first looks up the user, the creditor and the stock item of each line,
// and can still skip the document with nothing gathered. The second draws the numbers and gathers
// new items, edits, lines and header, which are then committed as one unit. The creditor must be
// in the ledger by now, so callers run EnsureCreditor first.
PurchaseOutcome PurchasePosting::PostPurchaseDocument(PurchaseToPost &purchase, const QString &reference, const QDate &date)
{
    LedgerPosting &posting = m_posting;
    TLMData &lm = posting.sources().lm;
    const LedgerPostingSettings &settings = posting.settings();
    // Begins with nothing gathered, so leftovers of an earlier document cannot join this one.
    posting.discard();

    // In the books already, under either form of its reference: marked, not posted again.
    for (const QString &form : {reference, purchase.windowReference(), purchase.bulkReference()}) {
        if (posting.hasDocument(form, kPurchaseDocument)) {
            listError(purchase, QStringLiteral("Inv already exist in Ledmoor, Invoice skipped"));
            // The mark takes the form that was found, not the one asked for, so the invoice points
            // to the document that is really in the ledger.
            posting.markOnly({PostingMark::Kind::Purchase, purchase.nr, form, form});
            purchase.shiftSet = form;
            return PurchaseOutcome::AlreadyInLedger;
        }
    }
    const std::optional<int> user = posting.ledgerUser(purchase.invBy);
    if (!user) {
        listError(purchase, QStringLiteral("LM User Not Found, Invoice skipped"));
        return PurchaseOutcome::Skipped;
    }
    const std::optional<int> creditor = posting.creditorAccount(purchase.glDebNo);
    if (!creditor) {
        listError(purchase, QStringLiteral("LM Account Not Found!, Invoice skipped"));
        return PurchaseOutcome::Skipped;
    }
    // A salesman without a group is no reason to skip: the document gets group 0.
    const int group = posting.salesmanGroup(purchase.invBy).value_or(0);
    posting.state().CurrentUser = *user;

    // Every line's stock items before anything is written: the ledger item of its
    // code gets the local item's texts and prices, a missing one is made from the line.
    struct Line {
        // 0 stands for an item this document is still to make; the second pass fills in its
        // number.
        int stock = 0;
        Money inclusive, exclusive;
    };
    std::vector<Line> lines;
    QHash<QString, LedgerStockItem> made; // items this document creates, by code
    // Needed when two lines share an item: the second line is compared with the item as the first
    // one leaves it, so the same edit is not collected twice.
    QHash<int, LedgerStockItem> changed;  // ledger items as this document leaves them
    struct Creation {
        const PurchaseLineToPost *line;
        LedgerStockItem item;
    };
    std::vector<Creation> creations;
    // Collected here and gathered later, because a line further down may still cause the whole
    // document to be skipped.
    QList<QPair<int, QList<QPair<QString, QVariant>>>> edits;
    // The loop runs on after a bad line, so one attempt lists the problems of all lines and not
    // just the first.
    bool skipped = false;
    for (const PurchaseLineToPost &l : purchase.lines) {
        Line line;
        // Quantity times cost is the amount without VAT. Both amounts are rounded once from the
        // full product, the inclusive one not from the rounded exclusive one. At 14 per cent, 2 at
        // a cost of 50 give 100 and 114, and the tax is the difference, 14.
        line.exclusive = Money::rounded(l.qty.times(l.costPrice));
        line.inclusive = Money::rounded(l.qty.times(l.costPrice) * (100 + kVatPercent) / 100);
        const std::optional<LocalStockItem> local = LocalItem(posting.sources().db, l.lmStockNo);
        if (!local) {
            listError(purchase, QStringLiteral("Can't find stock item!, Invoice skipped: Stock Descr ") + l.description);
            skipped = true;
            lines.push_back(line);
            continue;
        }
        const LedgerStockItem *known = posting.stockItem(l.lmStockNo);
        // A non-empty code that an earlier line is already making is found here, so the item is
        // not made a second time.
        if (const auto m = made.constFind(l.lmStockNo); m != made.constEnd())
            known = &*m;
        if (known) {
            LedgerStockItem now = changed.value(known->id, *known);
            const QList<QPair<QString, QVariant>> changes = LedgerStockChanges(now, *local);
            if (!changes.isEmpty()) {
                edits.append({known->id, changes});
                // Brings the copy up to date the way the ledger will hold it. The description is
                // cut to 35 characters because LedgerStockChanges compares at that length; a
                // longer one kept whole would look changed again on the next line.
                for (const auto &[field, value] : changes) {
                    if (field == QLatin1String("FSellingPrice1"))
                        now.price1 = value.toDouble();
                    else if (field == QLatin1String("FSellingPrice2"))
                        now.price2 = value.toDouble();
                    else if (field == QLatin1String("SDescription"))
                        now.description = value.toString().left(35);
                    else
                        now.extraDesc = value.toString();
                }
                changed.insert(known->id, now);
            }
            line.stock = known->id;
        } else {
            // The code the new item gets; one longer than the ledger keeps would
            // make an item of another code.
            const QString code = l.lmStockNo.isEmpty() ? QString::number(l.stockNo) : l.lmStockNo;
            // Counts the code that will really be used: for a line without one that is its StockNo
            // as text, so 4021 becomes the code "4021".
            if (code.size() > 15) {
                listError(purchase, QStringLiteral("Can't find LM stock item!, Invoice skipped: Stock Descr ") + l.description);
                skipped = true;
                lines.push_back(line);
                continue;
            }
            LedgerStockItem item;
            item.code = code;
            // The cut can take off part of the model: a description of 30 characters with model
            // X200 makes 37, and the final "0)" is lost.
            item.description = (l.description + QStringLiteral(" (") + l.modelNo + QLatin1Char(')')).left(35);
            item.extraDesc = l.extraDescr;
            // A new item's prices come from the purchase line; the local item supplies them only
            // for items the ledger already has.
            item.price1 = LedgerPrice(l.price);
            item.price2 = LedgerPrice(l.price2);
            // The pointer refers into purchase.lines, which must not grow or shrink until the
            // creations have been gathered.
            creations.push_back({&l, item});
            made.insert(code, item);
            if (!l.lmStockNo.isEmpty())
                made.insert(l.lmStockNo, item);
        }
        // There is one entry for each purchase line, in the same order, also for those with a
        // problem: the second pass pairs the two lists by index.
        lines.push_back(line);
    }
    // Nothing has been gathered and no number drawn so far, so there is nothing to undo.
    if (skipped)
        return PurchaseOutcome::Skipped;

    try {
        // New items get their numbers now; lines refer to them by code.
        QHash<QString, int> newIds;
        // Numbers are drawn only now, so a document skipped in the first pass uses up none.
        for (Creation &c : creations) {
            c.item.id = posting.newId(LedgerPosting::IdKind::Stock);
            newIds.insert(c.item.code, c.item.id);
            posting.gatherRow(lm.LMStockTable, {{QStringLiteral("WStockID"), c.item.id},
                                                {QStringLiteral("SStockCode"), c.item.code},
                                                {QStringLiteral("SBarCodeNumber"), c.line->barcode},
                                                {QStringLiteral("SDescription"), c.item.description},
                                                {QStringLiteral("SExtraDesc"), c.item.extraDesc},
                                                {QStringLiteral("WReportingGroup1ID"), 0},
                                                {QStringLiteral("WReportingGroup2ID"), 0},
                                                {QStringLiteral("WUnitID"), 0},
                                                {QStringLiteral("WStockTypeID"), 0},
                                                {QStringLiteral("WCostAccountID"), settings.costOfSales},
                                                {QStringLiteral("WInputTaxID"), settings.inputTaxId},
                                                {QStringLiteral("WOutputTaxID"), settings.taxId},
                                                {QStringLiteral("WSalesAccountID"), settings.salesAccount},
                                                {QStringLiteral("WStockAccountID"), settings.stockControl},
                                                {QStringLiteral("FOpeningQty"), 0.0},
                                                {QStringLiteral("FQtyOnHand"), 0.0},
                                                {QStringLiteral("FInvQtyOnHand"), 0.0},
                                                {QStringLiteral("FReorderQty"), 0.0},
                                                {QStringLiteral("FSellingPrice3"), 0.0},
                                                {QStringLiteral("FUnitAveCost"), 0.0},
                                                {QStringLiteral("FUnitCost"), 0.0},
                                                {QStringLiteral("FSellingPrice1"), c.item.price1},
                                                {QStringLiteral("FSellingPrice2"), c.item.price2}});
            // A line without a code takes the new item's.
            if (c.line->lmStockNo.isEmpty())
                posting.gatherWriteBack({QStringLiteral("invoiceitem_db"), c.line->nr, QStringLiteral("LMStockNo"), c.item.code,
                                         {{QStringLiteral("LinkId"), purchase.nr}}});
        }
        // Edits find their row by the stock number. std::as_const keeps the loop from detaching
        // the list, which would copy it.
        for (const auto &[id, changes] : std::as_const(edits))
            posting.gatherEdit(lm.LMStockTable, {{QStringLiteral("WStockID"), id}}, changes);

        // The totals add up the rounded line amounts, so the header agrees with its lines:
        // inclusive amounts of 114 and 57 with taxes of 14 and 7 give 171 and 21.
        Money documentTotal, taxTotal;
        const int doc = posting.newId(LedgerPosting::IdKind::Document);
        for (size_t i = 0; i < lines.size(); ++i) {
            const PurchaseLineToPost &l = purchase.lines[i];
            Line &a = lines[i];
            // The code has to be formed exactly as in the first pass, since newIds is keyed by it;
            // an unknown code would give stock number 0.
            if (a.stock == 0) {
                const QString code = l.lmStockNo.isEmpty() ? QString::number(l.stockNo) : l.lmStockNo;
                a.stock = newIds.value(code);
            }
            // The text is stored as a message of its own, and the document line refers to it by
            // the number returned.
            const int description = posting.AddLedgerMessage(l.description);
            // Line numbers start at 1. On a purchase the selling price field takes the cost price,
            // and the tax is inclusive minus exclusive, so the three amounts of a line agree.
            posting.gatherRow(lm.tblDocLine, {{QStringLiteral("WDocID"), doc},
                                              {QStringLiteral("WDocLineID"), int(i) + 1},
                                              {QStringLiteral("WStockID"), a.stock},
                                              {QStringLiteral("WLineTypeID"), kPurchaseLine},
                                              {QStringLiteral("WDescriptionID"), description},
                                              {QStringLiteral("FQtyOrdered"), l.qty.toDouble()},
                                              {QStringLiteral("FQtyShipped"), l.qty.toDouble()},
                                              {QStringLiteral("FSellingPrice"), l.costPrice.toDouble()},
                                              {QStringLiteral("FItemDiscount"), l.discount.toDouble()},
                                              {QStringLiteral("WTaxID"), settings.inputTaxId},
                                              {QStringLiteral("FInclusiveAmt"), a.inclusive.toDouble()},
                                              {QStringLiteral("FExclusiveAmt"), a.exclusive.toDouble()},
                                              {QStringLiteral("FTaxAmount"), (a.inclusive - a.exclusive).toDouble()}});
            documentTotal += a.inclusive;
            taxTotal += a.inclusive - a.exclusive;
        }
        // The header last: no reader meets it before its lines.
        posting.gatherDocumentHeader({doc, *user, reference, kPurchaseDocument, *creditor, purchase.invoiceType, group,
                                      purchase.refNo, purchase.clientAdr1, purchase.clientAdr2, purchase.clientAdr3,
                                      purchase.clientPCode, purchase.clientName, purchase.clientTelC, purchase.clientEMail,
                                      date, documentTotal, taxTotal});
        posting.state().DocumentTotal = documentTotal.toDouble();
        posting.state().TaxTotal = taxTotal.toDouble();
    } catch (const LedgerInUse &) {
        // Passed on to the caller, because with the ledger in use the remaining documents could
        // not be posted either.
        throw;
    } catch (const LedgerError &e) {
        // A text the books cannot hold (too long, a character outside the code page).
        posting.discard();
        QString why = e.message();
        listError(purchase, QStringLiteral("Ledmoor cannot store this invoice (%1), Invoice skipped").arg(why.replace(QLatin1Char('"'), QLatin1Char('\''))));
        return PurchaseOutcome::Skipped;
    }
    // The mark travels in the same unit as the rows, so a run that is cut short leaves enough for
    // the next one to set it.
    posting.commitUnbatched(PostingMark{PostingMark::Kind::Purchase, purchase.nr, reference, reference});
    // Keeps the copy in memory in step with the mark, once the commit has gone through.
    purchase.shiftSet = reference;
    return PurchaseOutcome::Posted;
}

// --- the callers ----------------------------------------------------------------------

namespace {

// Opens the connection and the posting run's tables, with the purchase window's
// five attempts while another program holds them.
void OpenForPurchases(LedgerPosting &posting, TLMData &lm)
{
    // Each failed attempt gives up the posting and closes the connection before it waits, so
    // nothing stays open during the pause. With five attempts there are four pauses; the last
    // failure is thrown on without waiting and leaves the connection closed.
    for (int attempt = 1;; ++attempt) {
        try {
            posting.open();
            return;
        } catch (const LedgerInUse &) {
            posting.abandon();
            lm.CloseLedgerConnection();
            if (attempt >= TLMData::CounterAttempts)
                throw;
            QThread::msleep(TLMData::CounterPauseMs);
            lm.OpenLedgerConnection();
        }
    }
}

// The invoice's creditor: the ledger's of its code, else a new one. A code
// longer than the ledger's six characters names no creditor the ledger can
// hold: the document is then listed as without an account.
bool EnsureCreditor(LedgerPosting &posting, PurchasePosting &purchases, PurchaseToPost &purchase)
{
    // True means the document may go on to posting, not that an account exists. False means the
    // new creditor was refused and the reason is already listed.
    if (posting.creditorAccount(purchase.glDebNo) || purchase.glDebNo.size() > 6)
        return true;
    return purchases.CreateLedgerCreditor(purchase);
}

// An empty path means no file was chosen, and the list is not saved.
void OfferErrorList(const PostingSources &src)
{
    const QString path = src.prompt.chooseSaveFile(ExtractList::SaveChoice());
    if (path.isEmpty())
        return;
    // The posting is over by now, so a file that cannot be written is reported and does not make
    // the posting look failed.
    try {
        src.errors.saveTo(path);
    } catch (const FileError &e) {
        src.prompt.error(e.message());
    }
}

} // namespace

// Posts one purchase under the reference given. Returns true only if this call posted it: a
// skipped document and one already in the ledger both give false. A ledger still in use after the
// attempts is told to the user, while errors during the posting itself are thrown on after
// cleaning up.
bool PostClosedPurchase(const PostingSources &src, qlonglong documentNr, const QString &reference, const QDate &date)
{
    TLMData &lm = src.lm;
    const PostingDateFormat format(src.settings);
    lm.OpenLedgerConnection();
    if (!InputTaxListed(lm)) {
        lm.CloseLedgerConnection();
        src.prompt.tell(QStringLiteral("LM Tax ID not found run stopped?"));
        return false;
    }
    PurchaseOutcome outcome = PurchaseOutcome::Skipped;
    {
        // The inner block ends the posting's life before the connection is closed further down.
        LedgerPosting posting(src, true);
        try {
            OpenForPurchases(posting, lm);
        } catch (const LedgerInUse &) {
            lm.CloseLedgerConnection();
            src.prompt.tell(LedgerInUse::LedmoorText());
            return false;
        }
        try {
            src.errors.clear();
            // The list starts with its header, so more than one line means that a real entry was
            // added; the test after the block depends on this.
            src.errors.append(ErrorListHeader());
            PurchasePosting purchases(posting);
            std::optional<PurchaseToPost> purchase = ReadPurchase(src.db, documentNr);
            // Thrown inside the try, so the posting is abandoned and the connection closed on the
            // way out.
            if (!purchase)
                throw LedgerError(QStringLiteral("The purchase invoice is no longer in the database; nothing was posted."));
            if (!purchase->shiftSet.isEmpty()) {
                outcome = PurchaseOutcome::AlreadyInLedger; // posted since it was closed
            } else if (EnsureCreditor(posting, purchases, *purchase)) {
                outcome = purchases.PostPurchaseDocument(*purchase, reference, date);
            }
            // Runs whatever the outcome: a creditor made for a purchase that was then skipped, or
            // the mark of one found in the ledger, still has to be completed.
            posting.finish();
        } catch (...) {
            // The order matters: the posting lets go of its tables while the connection is still
            // there, and the error goes on last.
            posting.abandon();
            lm.CloseLedgerConnection();
            throw;
        }
    }
    lm.CloseLedgerConnection();
    // A purchase that already carried its mark adds no entry, so it returns false without a
    // message.
    if (outcome != PurchaseOutcome::Posted && src.errors.lines().size() > 1) {
        src.prompt.tell(QStringLiteral("Purchase inv sending to LM Failed, save the error log!"));
        OfferErrorList(src);
    }
    src.errors.clear();
    return outcome == PurchaseOutcome::Posted;
}

// Posts the unmarked closed purchases of branch 0 or no branch in one run, under their bulk
// references and their own invoice dates. A document that fails is listed and the run goes on,
// while an exception stops the run, cleans up and reaches the caller.
void PostPurchasesToLedger(const PostingSources &src, int rights, const PurchaseRunOptions &options)
{
    if (rights <= 4) {
        src.prompt.tell(QStringLiteral("You don't have permision to go in here!"));
        return;
    }
    if (!src.prompt.ask(QStringLiteral("Are you sure you want to Close all Purchase invoices! (NOT REVERSABLE)")))
        return;
    if (!src.lm.CheckLedgerPath(src.prompt))
        return;
    // An unposted invoice may hold an empty mark or NULL; SQL does not treat the two as equal, so
    // both are asked for. The same goes for branch 0 and NULL.
    QString sql = QStringLiteral("SELECT Nr FROM invoice_db WHERE InvClose = ? AND (BranchNo = 0 OR BranchNo IS NULL) "
                                 "AND (ShiftSet = '' OR ShiftSet IS NULL)");
    QVariantList values{DocState::PurcC};
    // Both ends of the range count. The dates are turned into codes because InvDate is stored as a
    // number.
    if (options.range) {
        sql += QStringLiteral(" AND InvDate >= ? AND InvDate <= ?");
        values << DateToCode(options.begin) << DateToCode(options.end);
    }
    // Nr settles the order where two invoices have the same InvNo.
    sql += QStringLiteral(" ORDER BY InvNo, Nr");
    std::vector<qlonglong> selected;
    // Just the numbers are collected, and the query ends before the ledger is opened. Each
    // purchase is read again when its turn comes, so changes made in between are seen.
    for (QSqlQuery q = RunSql(src.db, sql, values); q.next();)
        selected.push_back(q.value(0).toLongLong());

    TLMData &lm = src.lm;
    const PostingDateFormat format(src.settings);
    lm.OpenLedgerConnection();
    if (!InputTaxListed(lm)) {
        lm.CloseLedgerConnection();
        src.prompt.tell(QStringLiteral("LM Tax ID nor found run stopped?"));
        return;
    }
    {
        LedgerPosting posting(src, true);
        try {
            // Tried once, without the repeated attempts of OpenForPurchases: a ledger in use goes
            // through the handler below to the caller.
            posting.open();
            src.errors.clear();
            src.errors.append(ErrorListHeader());
            PurchasePosting purchases(posting);
            const QString caption = QStringLiteral("Closing Purchase orders");
            const int total = int(selected.size());
            src.prompt.progress(caption, 0, total);
            for (size_t i = 0; i < selected.size(); ++i) {
                std::optional<PurchaseToPost> purchase = ReadPurchase(src.db, selected[i]);
                if (!purchase) {
                    // With the row gone there is no branch or invoice number to show, so the entry
                    // names the Nr.
                    posting.addError(ErrorListEntry(QStringLiteral("Nr %1").arg(selected[i]), QStringLiteral("Inv can't be found inv skipped"), QString()));
                } else if (purchase->shiftSet.isEmpty()) { // else posted since it was selected
                    // Stays at Skipped when the creditor cannot be made, so that case gets the
                    // closing entry below too.
                    PurchaseOutcome outcome = PurchaseOutcome::Skipped;
                    if (EnsureCreditor(posting, purchases, *purchase))
                        outcome = purchases.PostPurchaseDocument(*purchase, purchase->bulkReference(), CodeToDate(purchase->invDate));
                    // Comes on top of the entry that gave the reason. A purchase found in the
                    // ledger has its own entry and gets no second one.
                    if (outcome == PurchaseOutcome::Skipped)
                        posting.addError(ErrorListEntry(purchase->listName(), QStringLiteral("Something went wrong Purchase inv skipped"), purchase->invBy));
                }
                src.prompt.progress(caption, int(i) + 1, total);
            }
            src.prompt.progressDone();
            posting.finish();
        } catch (...) {
            // The progress display is ended on this path as well, before the error leaves.
            src.prompt.progressDone();
            posting.abandon();
            lm.CloseLedgerConnection();
            throw;
        }
    }
    lm.CloseLedgerConnection();
    // Offered after every completed run, even if the list holds nothing but its header.
    OfferErrorList(src);
    src.errors.clear();
}
