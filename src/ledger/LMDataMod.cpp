/*
 * Describes the ledger's tables once and then manages their connection and the shared number
 * counters. The constructor sets fields, indexes, links and defaults, which stay valid while
 * OpenLedgerConnection() and CloseLedgerConnection() come and go around each operation. Every new
 * number passes through takeCounter(), which has editCounterRow() lock the row of tblGlobal, reads
 * the next free number and writes back the raised one. ReturnLedgerIds() takes the same lock to
 * lower a counter again. A LedgerError on the way leaves tblGlobal closed, so that the next taking
 * opens it anew.
 */
#include "ledger/LMDataMod.h"

#include "core/IniFile.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "ledger/LedgerError.h"
#include "ledger/LedmoorLockFiles.h"

#include <QFileInfo>
#include <QThread>

#include <limits>

namespace {

using K = LedgerFieldSpec::Kind;
// Stands after the length in a text field's spec, so that the lists below say which texts are cut
// to fit instead of showing a bare true.
constexpr bool Clipped = true;

// Shared by LMStockTable, which takes the whole list, and LmStockInstall, which picks its fields
// from it, so a changed length or kind reaches both.
QList<LedgerFieldSpec> StockFields()
{
    // The ledger keeps stock codes of 15 characters and descriptions of 35.
    return {{"WStockID", K::Integer}, {"SStockCode", K::Text, 15, Clipped}, {"SBarCodeNumber", K::Text, 25},
            {"SDescription", K::Text, 35, Clipped}, {"SExtraDesc", K::Text, 255}, {"WReportingGroup1ID", K::Integer},
            {"WReportingGroup2ID", K::Integer}, {"WCostAccountID", K::Integer}, {"WInputTaxID", K::Integer},
            {"WOutputTaxID", K::Integer}, {"WSalesAccountID", K::Integer}, {"WStockAccountID", K::Integer},
            {"FQtyOnHand", K::Float}, {"FOpeningQty", K::Float}, {"FInvQtyOnHand", K::Float},
            {"FReorderQty", K::Float}, {"FSellingPrice1", K::Float}, {"FSellingPrice2", K::Float},
            {"FSellingPrice3", K::Float}, {"FUnitAveCost", K::Float}, {"FUnitCost", K::Float},
            {"WUnitID", K::Integer}, {"WStockTypeID", K::Integer}};
}

// One list for creditors and debtors: CopyAccountDetails() reads the same field names from either
// table, so both must have them.
QList<LedgerFieldSpec> PartyFields()
{
    return {{"WAccountID", K::Integer}, {"SPostal1", K::Text, 30}, {"SPostal2", K::Text, 30},
            {"SPostal3", K::Text, 30}, {"SPostalCode", K::Text, 8}, {"STelephone1", K::Text, 20},
            {"STelephone2", K::Text, 20}, {"SEmail", K::Text, 50}, {"SReference", K::Text, 15}};
}

} // namespace

// Each table and query is handed LedmoorDb while it is being built. Members are built in the order
// the class declares them, not in the order written here, so LedmoorDb must stay declared before
// them. The settings are kept by pointer and must outlive this object or be replaced through
// setSettings().
TLMData::TLMData(IniFile &settings)
    : LedmoorDb(QStringLiteral("VorpellPOS")),
      LMStockTable(LedmoorDb, QStringLiteral("LMStockTable"), QStringLiteral("Stock.DB")),
      LmStockInstall(LedmoorDb, QStringLiteral("LmStockInstall"), QStringLiteral("Stock.DB")),
      tblAccount(LedmoorDb, QStringLiteral("tblAccount"), QStringLiteral("Account.DB")),
      creditordetail(LedmoorDb, QStringLiteral("creditordetail"), QStringLiteral("creditor.DB")),
      tblDebtor(LedmoorDb, QStringLiteral("tblDebtor"), QStringLiteral("Debtor.DB")),
      tblDocHeader(LedmoorDb, QStringLiteral("tblDocHeader"), QStringLiteral("DocHead.DB")),
      tblDocLine(LedmoorDb, QStringLiteral("tblDocLine"), QStringLiteral("DocLine.DB")),
      tblMessage(LedmoorDb, QStringLiteral("tblMessage"), QStringLiteral("message.DB")),
      tblUser(LedmoorDb, QStringLiteral("tblUser"), QStringLiteral("User.db")),
      tblGroups(LedmoorDb, QStringLiteral("tblGroups"), QStringLiteral("Groups.db")),
      LMTotal(LedmoorDb, QStringLiteral("LMTotal"), QStringLiteral("Totals.DB")),
      LMTax(LedmoorDb, QStringLiteral("LMTax"), QStringLiteral("Tax.DB")),
      tblGlobal(LedmoorDb, QStringLiteral("tblGlobal"), QStringLiteral("Global.DB")),
      LMPeriod(LedmoorDb, QStringLiteral("LMPeriod"), QStringLiteral("Periods.DB")),
      LMBatCon(LedmoorDb, QStringLiteral("LMBatCon"), QStringLiteral("BatCon.DB")),
      LMBatTypes(LedmoorDb, QStringLiteral("LMBatTypes"), QStringLiteral("BatTypes.DB")),
      LMTransAct(LedmoorDb, QStringLiteral("LMTransAct"), QStringLiteral("TransAct.DB")),
      LMQuery(LedmoorDb, QStringLiteral("LMQuery")),
      LMQuery2(LedmoorDb, QStringLiteral("LMQuery2")),
      m_settings(&settings)
{
    LMStockTable.setRequiredFields(StockFields());
    LMStockTable.setIndexFieldNames(QStringLiteral("WStockID"));

    // The nine fields this view shows. WStockID is not among them, though the view is ordered by
    // it.
    const QStringList installFields{"SStockCode", "SBarCodeNumber", "SDescription", "FQtyOnHand", "FReorderQty",
                                    "FSellingPrice1", "FUnitCost", "SExtraDesc", "FSellingPrice2"};
    QList<LedgerFieldSpec> installSpecs;
    // WStockID is added to the required fields because the index set below needs it, which makes
    // ten specs for the nine shown fields. They keep the order of StockFields(), not that of
    // installFields.
    for (const LedgerFieldSpec &s : StockFields())
        if (installFields.contains(s.name) || s.name == QLatin1String("WStockID"))
            installSpecs << s;
    LmStockInstall.setRequiredFields(installSpecs);
    LmStockInstall.setFieldSubset(installFields);
    LmStockInstall.setReadOnly(true);
    LmStockInstall.setIndexFieldNames(QStringLiteral("WStockID"));
    for (const char *f : {"FSellingPrice1", "FSellingPrice2", "FUnitCost"})
        LmStockInstall.setDisplayFormat(QLatin1String(f), QStringLiteral("0.00"));

    // A new creditor's code keeps six characters.
    tblAccount.setRequiredFields({{"WAccountID", K::Integer}, {"SAccountCode", K::Text, 6, Clipped},
                                  {"SMainAccountCode", K::Text, 3}, {"SSubAccountCode", K::Text, 3},
                                  {"SDescription", K::Text, 35}, {"WAccountTypeID", K::Integer},
                                  {"WReportingGroup1ID", K::Integer}, {"WReportingGroup2ID", K::Integer},
                                  {"DSysDate", K::DateTime}});
    tblAccount.setIndexFieldNames(QStringLiteral("SMainAccountCode"));

    creditordetail.setRequiredFields(PartyFields());
    creditordetail.setIndexFieldNames(QStringLiteral("WAccountID"));
    // The link and the index use the same field, WAccountID, which both PartyFields() and the
    // field list of tblAccount require.
    creditordetail.setMasterLink(&tblAccount, QStringLiteral("WAccountID"), QStringLiteral("WAccountID"));
    tblDebtor.setRequiredFields(PartyFields());
    tblDebtor.setIndexFieldNames(QStringLiteral("WAccountID"));
    tblDebtor.setMasterLink(&tblAccount, QStringLiteral("WAccountID"), QStringLiteral("WAccountID"));

    tblDocHeader.setRequiredFields({{"WDocID", K::Integer}, {"SDocNo", K::Text, 15}, {"WTypeID", K::Integer},
                                    {"DDate", K::Date}, {"DAllocatedDate", K::Date}, {"WAccountID", K::Integer},
                                    {"WPaymentTypeID", K::Integer}, {"WPostal1ID", K::Integer},
                                    {"WPostal2ID", K::Integer}, {"WPostal3ID", K::Integer},
                                    {"WPostalCodeID", K::Integer}, {"WMessage1ID", K::Integer},
                                    {"WMessage2ID", K::Integer}, {"WMessage3ID", K::Integer},
                                    {"WDelAddress1ID", K::Integer}, {"WDelAddress2ID", K::Integer},
                                    {"WDelAddress3ID", K::Integer}, {"WDelCodeID", K::Integer},
                                    {"WSalesmanID", K::Integer}, {"SReference", K::Text, 15},
                                    {"BPrinted", K::Logical}, {"BPosted", K::Logical}, {"BRepeating", K::Logical},
                                    {"WCurrencyID", K::Integer}, {"WSourceTypeID", K::Integer},
                                    {"FDocAmount", K::Float}, {"FTaxAmount", K::Float}, {"DSysDate", K::DateTime},
                                    {"WUserID", K::Integer}});
    tblDocLine.setRequiredFields({{"WDocLineID", K::Integer}, {"WDocID", K::Integer}, {"WStockID", K::Integer},
                                  {"WLineTypeID", K::Integer}, {"WDescriptionID", K::Integer},
                                  {"FQtyOrdered", K::Float}, {"FQtyShipped", K::Float}, {"FSellingPrice", K::Float},
                                  {"FItemDiscount", K::Float}, {"FExclusiveAmt", K::Float},
                                  {"FInclusiveAmt", K::Float}, {"FTaxAmount", K::Float}, {"WTaxID", K::Integer}});
    // Every posted text becomes a message of at most 35 characters.
    tblMessage.setRequiredFields({{"WMessageID", K::Integer}, {"SDescription", K::Text, 35, Clipped}});
    tblUser.setRequiredFields({{"WUserID", K::Integer}, {"SUserName", K::Text, 20}});
    tblGroups.setRequiredFields({{"WGroupID", K::Integer}, {"SDescription", K::Text, 30}});
    tblGroups.setIndexFieldNames(QStringLiteral("WGroupID"));
    LMTotal.setRequiredFields({{"WAccountID", K::Integer}, {"WPeriodID", K::Integer}, {"BActual", K::Logical},
                               {"FAmount", K::Float}});
    LMTax.setRequiredFields({{"WAccountID", K::Integer}});
    tblGlobal.setRequiredFields({{"WNewAccountID", K::Integer}, {"WNewDocID", K::Integer},
                                 {"WNewMessageID", K::Integer}, {"WNewStockID", K::Integer},
                                 {"WNewTransactionID", K::Integer}, {"WNewBatchID", K::Integer}});
    LMPeriod.setRequiredFields({{"WPeriodID", K::Integer}, {"DStartDate", K::Date}, {"DEndDate", K::Date}});
    // The batch texts keep as many characters as their fields hold ("QPOS" and a
    // batch number of six digits keeps eight).
    LMBatCon.setRequiredFields({{"WBatchID", K::Integer}, {"WUserID", K::Integer}, {"WBatchTypeID", K::Integer},
                                {"WLineCount", K::Integer}, {"WDocID", K::Integer}, {"WInitBatID", K::Integer},
                                {"SBatchNumber", K::Text, 8, Clipped}, {"BPosted", K::Logical}, {"BImported", K::Logical},
                                {"BDocSource", K::Logical}, {"SFilename", K::Text, 16, Clipped}, {"DSysDate", K::DateTime},
                                {"SAlias", K::Text, 15, Clipped}, {"SUniqueID", K::Text, 8, Clipped}});
    // While this program has the table open nobody else can open it, and opening it fails while
    // another user has it, so it should not be held open longer than a batch needs.
    LMBatCon.setExclusive(true);
    LMBatTypes.setRequiredFields({{"WBatchTypeID", K::Integer}, {"SDescription", K::Text, 16}});
    LMTransAct.setRequiredFields({{"WTransactionID", K::Integer}, {"WBatchID", K::Integer},
                                  {"WBatchTypeID", K::Integer}, {"WLineID", K::Integer}, {"WAccountID", K::Integer},
                                  {"WPeriodID", K::Integer}, {"WBalancingAccountID", K::Integer},
                                  {"WDescriptionID", K::Integer}, {"WUserID", K::Integer}, {"DDate", K::Date},
                                  {"SReference", K::Text, 15}, {"FAmount", K::Float}, {"FOutstandingAmount", K::Float},
                                  {"BCarriedForward", K::Logical}, {"BLinksUsed", K::Logical},
                                  {"BMultipleItems", K::Logical}, {"FTaxAmount", K::Float},
                                  {"BReconciled", K::Logical}, {"WCurrencyID", K::Integer},
                                  {"FForexAmount", K::Float}});
    // Starting values for fields a posting leaves unset. Most are zero or false; BMultipleItems
    // starts true and FForexAmount at 1.0.
    LMTransAct.setDefault(QStringLiteral("BCarriedForward"), false);
    LMTransAct.setDefault(QStringLiteral("BLinksUsed"), false);
    LMTransAct.setDefault(QStringLiteral("BMultipleItems"), true);
    LMTransAct.setDefault(QStringLiteral("FAmount"), 0.0);
    LMTransAct.setDefault(QStringLiteral("FTaxAmount"), 0.0);
    LMTransAct.setDefault(QStringLiteral("BReconciled"), false);
    LMTransAct.setDefault(QStringLiteral("WCurrencyID"), 0);
    LMTransAct.setDefault(QStringLiteral("FForexAmount"), 1.0);
}

// CloseLedgerConnection() closes exactly what is listed here, so a table added to the class must
// be added here too or it stays open when the connection goes. The two queries are not tables and
// are closed separately. The pointers lead to members and are valid only as long as this object.
QList<ParadoxTable *> TLMData::Datasets()
{
    return {&LMStockTable, &LmStockInstall, &tblAccount, &creditordetail, &tblDebtor, &tblDocHeader,
            &tblDocLine, &tblMessage, &tblUser, &tblGroups, &LMTotal, &LMTax, &tblGlobal, &LMPeriod,
            &LMBatCon, &LMBatTypes, &LMTransAct};
}

void TLMData::OpenLedgerConnection()
{
    // Goes through the full close rather than LedmoorDb.close(), so that no table or query is left
    // open on the old connection and the account filter is gone as well.
    if (LedmoorDb.isConnected())
        CloseLedgerConnection();
    // Without this the path of an earlier opening would remain beside the new one. LMPath is read
    // on each opening, so a folder changed in the settings counts from the next operation on. The
    // folder itself is not tested here; CheckLedgerPath() does that for callers who want a message
    // first.
    LedmoorDb.clearParams();
    LedmoorDb.addParam(QStringLiteral("path=") + m_settings->readString(Keys::LMPath));
    LedmoorDb.open();
}

bool TLMData::CheckLedgerPath(Prompt &prompt) const
{
    const QString path = m_settings->readString(Keys::LMPath);
    if (path.isEmpty()) {
        prompt.tell(QStringLiteral("No Ledmoor path!"));
        return false;
    }
    // False for a path that does not exist as well as for one that names a file.
    if (!QFileInfo(path).isDir()) {
        prompt.tell(QStringLiteral("Ledmoor path not valid!"));
        return false;
    }
    return true;
}

void TLMData::CloseLedgerConnection()
{
    // Tables and queries depend on the connection, so they are closed before LedmoorDb.
    for (ParadoxTable *t : Datasets())
        t->close();
    LMQuery.close();
    LMQuery2.close();
    // Datasets keep their settings between openings; a filter left by one operation would hide
    // accounts from the next.
    tblAccount.setFiltered(false);
    tblAccount.setFilter(QString());
    LedmoorDb.close();
}

int TLMData::AllocateLedgerId(ParadoxTable &dataset)
{
    // Ties a table to its counter in Global.DB and to the field that receives the number; pause
    // tells whether to wait between attempts at the lock.
    struct Use {
        const ParadoxTable *dataset;
        const char *counter;
        const char *id;
        bool pause;
    };
    const Use uses[] = {{&tblDocHeader, "WNewDocID", "WDocID", false},
                        {&tblMessage, "WNewMessageID", "WMessageID", false},
                        {&tblAccount, "WNewAccountID", "WAccountID", true},
                        {&LMStockTable, "WNewStockID", "WStockID", false},
                        {&LMTransAct, "WNewTransactionID", "WTransactionID", false}};
    for (const Use &u : uses) {
        // Compared by address, so the very member must be passed: LmStockInstall reads the same
        // file as LMStockTable but matches no entry and ends in the error below.
        if (u.dataset != &dataset)
            continue;
        // Tested before the counter is touched, so a call at the wrong moment uses up no number
        // and cannot renumber an existing row.
        if (dataset.state() != ParadoxTable::State::Insert)
            throw LedgerError(QStringLiteral("Dataset \"%1\" has no new row to number.").arg(dataset.name()));
        return takeCounter(QLatin1String(u.counter), u.pause, &dataset, QLatin1String(u.id));
    }
    throw LedgerError(QStringLiteral("Dataset \"%1\" takes no identifier from the counter table.").arg(dataset.name()));
}

int TLMData::AllocateBatchNumber()
{
    // No row is passed, so the caller must store the number itself, and there is nothing to cancel
    // on failure.
    return takeCounter(QStringLiteral("WNewBatchID"), true, nullptr, QString());
}

// The counter row in edit: locked against every other taker and read again
// from the file under that lock, so that the number taken is the current one.
// The table stays open between takings while the folder still holds the same
// file; a row another taker changed since is read again.
void TLMData::editCounterRow(bool pause, ParadoxTable *row)
{
    // Leaves the loop only by returning with the row in edit or by throwing. Five attempts have at
    // most four pauses between them, so with pause set the waiting adds about 400 ms; without it
    // the attempts follow each other at once.
    for (int attempt = 1;; ++attempt) {
        try {
            // Whether the folder still holds the file open is looked at every
            // tenth of a second, as Ledmoor's lock files are.
            const bool look = !m_counterFileSeen.isValid() || m_counterFileSeen.elapsed() >= LedmoorLockRecheckMs;
            // A replaced file must be reopened, or numbers would be taken from a file the folder
            // no longer holds. A closed table is opened at once, whatever the timer says.
            if (!tblGlobal.isActive() || (look && tblGlobal.fileReplaced())) {
                tblGlobal.close();
                tblGlobal.open();
            }
            if (look)
                m_counterFileSeen.start();
            // Caught by the handler below like a refused lock, so an empty table is also tried
            // five times before the caller hears of it.
            if (tblGlobal.isEmpty())
                throw LedgerError(QStringLiteral("Table \"%1\" holds no counter row.").arg(tblGlobal.tableName()));
            tblGlobal.first();
            try {
                tblGlobal.edit();
            } catch (const LedgerRowChanged &) {
                // The copy in memory is out of date, so it is read again and the edit tried once
                // more within the same attempt. Numbering from the old copy could give out a
                // number already taken.
                tblGlobal.refresh();
                tblGlobal.first();
                tblGlobal.edit();
            }
            return;
        } catch (const LedgerError &) {
            // Closing makes the next attempt start from a newly opened table instead of one in an
            // unknown state.
            tblGlobal.close();
            if (attempt >= CounterAttempts) {
                tblGlobal.close();
                // The caller's new row has no number and must not remain waiting to be saved.
                if (row)
                    row->cancel();
                throw;
            }
            if (pause)
                QThread::msleep(CounterPauseMs);
        }
    }
}

int TLMData::takeCounter(const QString &counterField, bool pause, ParadoxTable *row, const QString &idField, int count)
{
    // Stands outside the try block because, when its attempts run out, it has already closed the
    // counter table and cancelled the row.
    editCounterRow(pause, row);
    try {
        const QVariant counter = tblGlobal.value(counterField);
        // The counter holds the next free number. The upper limit is tested by subtraction so that
        // id + count below cannot overflow: with count 1, 2147483646 is still accepted and
        // 2147483647 is refused.
        if (!counter.isValid() || counter.toInt() < 0 || counter.toInt() > std::numeric_limits<int>::max() - count)
            throw LedgerError(QStringLiteral("Table \"%1\", field \"%2\" holds no usable next number.")
                                  .arg(tblGlobal.tableName(), counterField));
        // With the counter at 41 and count 1, 41 is returned and 42 written; with count 5, 41 is
        // returned, 46 written, and the caller owns 41 to 45.
        const int id = counter.toInt();
        // The row gets its number before the counter is posted; should the post fail, the row is
        // cancelled below, so the number is not used twice.
        if (row)
            row->setValue(idField, id);
        tblGlobal.setValue(counterField, id + count);
        // The raised counter is saved before the caller saves its own row. A row given up after
        // this leaves a gap in the numbers, never a duplicate.
        tblGlobal.post();
        return id;
    } catch (...) {
        tblGlobal.close(); // drops the counter row's edit without writing it
        if (row)
            row->cancel();
        throw;
    }
}

int TLMData::ReserveLedgerIds(const QString &counterField, int count)
{
    // With count 0 the counter would not move, and the number returned would be handed to the next
    // taker as well. A negative count would even lower it.
    if (count < 1)
        throw std::logic_error("nothing to reserve");
    return takeCounter(counterField, true, nullptr, QString(), count);
}

// After a reservation of 41 to 45 the counter stands at 46, which is reservedEnd. If 41 and 42
// were used, firstUnused is 43 and the counter goes back to 43. Had somebody taken 46 meanwhile,
// it would stand at 47 and be left alone, because lowering it would give out 46 again; 43 to 45
// then stay unused.
bool TLMData::ReturnLedgerIds(const QString &counterField, int firstUnused, int reservedEnd)
{
    // Every reserved number was used, so the counter table need not be locked.
    if (firstUnused >= reservedEnd)
        return true;
    editCounterRow(true, nullptr);
    try {
        // Compared only once the row is locked, so nobody can take a number between this test and
        // the post.
        const bool untouched = tblGlobal.value(counterField).toInt() == reservedEnd;
        if (untouched)
            tblGlobal.setValue(counterField, firstUnused);
        // Posted even when nothing was changed, to end the edit and free the row for other takers.
        tblGlobal.post();
        return untouched;
    } catch (...) {
        // Drops the edit; the counter keeps its value in the file, and the unused numbers become a
        // gap.
        tblGlobal.close();
        throw;
    }
}
