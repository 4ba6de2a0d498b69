// The ledger data module: connection, folder check, datasets and identifiers.

#include "LedgerFixture.h"
#include "support/ScriptedPrompt.h"

#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"
#include "ledger/LedgerError.h"
#include "ledger/Pxlib.h"
#include "ledger/tools/LedgerBooks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Runs TLMData against ledger files on disk. The fixture keeps the books in one temporary folder
// and the ini file in another; the ini entry LMPath links them, so a test redirects the module by
// writing that entry before it connects. A typical test opens the connection, opens datasets,
// appends a row, takes its identifier, posts and closes. What reached the disk is then read
// through ReadWithPxlib or compared byte for byte, so the layer does not vouch for its own writes.
// Members stand in dependency order: lm is built from settings, and settings from home.
class LMDataTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so a changed path or a raised counter does
    // not reach the next one. A test that needs another folder overwrites this entry in its body.
    void SetUp() override { settings.writeString(Keys::LMPath, books.path()); }

    // Reads row 0 of Global.DB from the file itself, so the value is what was written and not what
    // a dataset may still hold in memory.
    int counter(const char *field) const
    {
        const PxTable global = ReadWithPxlib(books.file("Global.DB"));
        return global.value(0, field).toInt();
    }

    TestBooks books;
    QTemporaryDir home;
    IniFile settings{home.filePath(QStringLiteral("vorpellPOS.ini"))};
    TLMData lm{settings};
    ScriptedPrompt prompt;
};

} // namespace

TEST_F(LMDataTest, CheckLedgerPathSaysWhatIsWrongWithTheFolder)
{
    // Opening for writing creates the file, which gives the check a path that exists and yet is no
    // folder.
    QFile plainFile(home.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    struct Case {
        QString path;
        bool ok;
        QString message;
    };
    // An empty path has its own message, while a missing folder and a plain file share one. An
    // empty message here means that the prompt must stay silent.
    const Case cases[] = {
        {QString(), false, QStringLiteral("No Ledmoor path!")},
        {home.filePath(QStringLiteral("missing")), false, QStringLiteral("Ledmoor path not valid!")},
        {plainFile.fileName(), false, QStringLiteral("Ledmoor path not valid!")},
        {books.path(), true, QString()},
    };
    for (const Case &c : cases) {
        settings.writeString(Keys::LMPath, c.path);
        // The prompt collects its messages in a list, so without this the second case would also
        // find the text of the first.
        prompt.told.clear();
        EXPECT_EQ(lm.CheckLedgerPath(prompt), c.ok) << c.path.toStdString();
        EXPECT_EQ(prompt.told, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

TEST_F(LMDataTest, AFolderWithoutTablesPassesTheCheckAndFailsAtItsFirstTable)
{
    QTemporaryDir empty;
    settings.writeString(Keys::LMPath, empty.path());
    EXPECT_TRUE(lm.CheckLedgerPath(prompt));
    // Connecting does not look for tables either; the lack of Account.DB comes to light when that
    // dataset is opened.
    lm.OpenLedgerConnection();
    EXPECT_EQ(lm.LedmoorDb.databaseName(), QStringLiteral("VorpellPOS"));
    EXPECT_EQ(lm.LedmoorDb.params(), QStringList{QStringLiteral("path=") + empty.path()});
    try {
        lm.tblAccount.open();
        ADD_FAILURE();
    } catch (const LedgerError &e) {
        EXPECT_TRUE(e.message().startsWith(QLatin1String("Table \"Account.DB\" does not exist"))) << e.message().toStdString();
    }
    lm.CloseLedgerConnection();

    settings.writeString(Keys::LMPath, empty.filePath(QStringLiteral("gone")));
    // The path is read from the settings again at each connect, so the changed entry counts here.
    // A failed connect leaves the database disconnected.
    EXPECT_THROW(lm.OpenLedgerConnection(), LedgerError);
    EXPECT_FALSE(lm.LedmoorDb.isConnected());
}

TEST_F(LMDataTest, EveryDatasetOpensOnTheBooksAndNewTransactionsTakeTheDefaults)
{
    lm.OpenLedgerConnection();
    for (ParadoxTable *t : lm.Datasets()) {
        EXPECT_NO_THROW(t->open()) << t->name().toStdString();
    }
    EXPECT_EQ(lm.tblAccount.recordCount(), LedgerBooks::AccountCount);
    EXPECT_EQ(lm.LMPeriod.recordCount(), LedgerBooks::PeriodCount);
    // Totals hold the same number of rows for each account, hence the product.
    EXPECT_EQ(lm.LMTotal.recordCount(), LedgerBooks::AccountCount * LedgerBooks::TotalsPerAccount);
    EXPECT_EQ(lm.tblAccount.text(QStringLiteral("SMainAccountCode")), QStringLiteral("100")); // by SMainAccountCode
    // Names and order are both compared, so an added, dropped or moved column fails here.
    EXPECT_EQ(lm.LmStockInstall.fieldNames(),
              (QStringList{"SStockCode", "SBarCodeNumber", "SDescription", "SExtraDesc", "FQtyOnHand", "FReorderQty",
                           "FSellingPrice1", "FSellingPrice2", "FUnitCost"}));
    EXPECT_EQ(lm.LmStockInstall.displayText(0, QStringLiteral("FSellingPrice1")), QStringLiteral("100.00"));
    // The dataset is open and has rows, so the refusal comes from the dataset itself: it is there
    // for reading.
    EXPECT_THROW(lm.LmStockInstall.edit(), LedgerError);

    // The new row has to exist before AllocateLedgerId, which puts the number into it and throws
    // when there is none. Two more fields are set by hand; the others are left alone to show what
    // a new transaction starts with.
    lm.LMTransAct.insert();
    lm.AllocateLedgerId(lm.LMTransAct);
    lm.LMTransAct.setValue(QStringLiteral("WAccountID"), 9);
    lm.LMTransAct.setValue(QStringLiteral("FOutstandingAmount"), -100.0);
    lm.LMTransAct.post();
    lm.CloseLedgerConnection();

    const PxTable trans = ReadWithPxlib(books.file("TransAct.DB"));
    ASSERT_EQ(trans.numRecords, 1);
    EXPECT_EQ(trans.value(0, "WTransactionID").toInt(), LedgerBooks::NextTransactionId);
    EXPECT_EQ(trans.value(0, "BCarriedForward"), QVariant(false));
    EXPECT_EQ(trans.value(0, "BLinksUsed"), QVariant(false));
    // BMultipleItems (true) and FForexAmount (1.0) are neither false nor zero, so a merely cleared
    // record would fail on them.
    EXPECT_EQ(trans.value(0, "BMultipleItems"), QVariant(true));
    EXPECT_EQ(trans.value(0, "BReconciled"), QVariant(false));
    EXPECT_EQ(trans.value(0, "FAmount"), QVariant(0.0));
    EXPECT_EQ(trans.value(0, "FTaxAmount"), QVariant(0.0));
    EXPECT_EQ(trans.value(0, "FForexAmount"), QVariant(1.0));
    EXPECT_EQ(trans.value(0, "WCurrencyID"), QVariant(0LL));
    EXPECT_EQ(trans.value(0, "WJournalID"), QVariant()); // Ledmoor's own field: blank
}

TEST_F(LMDataTest, ConsecutiveMessagesGetConsecutiveNumbersAndTheCounterEndsOneHigher)
{
    // Taken before the first allocation, for the field by field comparison at the end.
    const PxTable globalBefore = ReadWithPxlib(books.file("Global.DB"));
    lm.OpenLedgerConnection();
    lm.tblMessage.open();
    QList<int> ids;
    for (const char *text : {"Abbey Builders", "12 Quarry Road"}) {
        lm.tblMessage.append();
        // Each pass draws its number from the counter before its row is posted. From a start of N
        // the two passes get N and N + 1, and N + 2 stays in Global.DB as the next free number.
        ids << lm.AllocateLedgerId(lm.tblMessage);
        lm.tblMessage.setValue(QStringLiteral("SDescription"), QLatin1String(text));
        lm.tblMessage.post();
    }
    lm.CloseLedgerConnection();
    EXPECT_EQ(ids, (QList<int>{LedgerBooks::NextMessageId, LedgerBooks::NextMessageId + 1}));

    const PxTable messages = ReadWithPxlib(books.file("message.DB"));
    ASSERT_EQ(messages.numRecords, 2);
    EXPECT_EQ(messages.value(0, "WMessageID").toInt(), ids[0]);
    EXPECT_EQ(messages.value(1, "WMessageID").toInt(), ids[1]);
    const PxTable global = ReadWithPxlib(books.file("Global.DB"));
    EXPECT_EQ(global.value(0, "WNewMessageID").toInt(), ids[1] + 1);
    for (const PxField &f : global.fields) { // every other counter and Ledmoor's own fields as they were
        if (f.name != QLatin1String("WNewMessageID")) {
            EXPECT_EQ(global.value(0, f.name), globalBefore.value(0, f.name)) << f.name.toStdString();
        }
    }
}

TEST_F(LMDataTest, ACounterLockedByAnotherProcessThroughFiveAttemptsUsesNoIdentifier)
{
    // Whole files are kept, so a refused allocation can be shown to change not a single byte,
    // headers included.
    const QByteArray messagesBefore = FileBytes(books.file("message.DB"));
    const QByteArray accountsBefore = FileBytes(books.file("Account.DB"));
    const QByteArray globalBefore = FileBytes(books.file("Global.DB"));
    lm.OpenLedgerConnection();
    lm.tblMessage.open();
    lm.tblAccount.open();
    {
        Helper holder({QStringLiteral("hold-record"), books.path(), QStringLiteral("Global.DB")});
        // The helper is a process of its own. Until it reports ready it may not hold the lock yet,
        // and the allocation below could succeed.
        ASSERT_EQ(holder.readLine(), QStringLiteral("ready"));

        lm.tblMessage.append();
        try {
            lm.AllocateLedgerId(lm.tblMessage);
            ADD_FAILURE() << "took a number from a locked counter";
        } catch (const LedgerError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Table \"Global.DB\": the record is locked by another user."));
        }
        EXPECT_EQ(lm.tblMessage.stateText(), QStringLiteral("Browse")); // the started row is not posted
        // The counter table is closed again on the failure path too.
        EXPECT_FALSE(lm.tblGlobal.isActive());

        lm.tblAccount.append();
        // N attempts have N - 1 pauses between them, so five attempts wait at least four times
        // CounterPauseMs. The bound is a lower one because the attempts take time as well.
        QElapsedTimer waited;
        waited.start();
        EXPECT_THROW(lm.AllocateLedgerId(lm.tblAccount), LedgerError);
        EXPECT_GE(waited.elapsed(), (TLMData::CounterAttempts - 1) * TLMData::CounterPauseMs); // pauses between attempts
        EXPECT_EQ(lm.tblAccount.stateText(), QStringLiteral("Browse"));

        // The batch counter lies in the same Global.DB record, so the one lock blocks it too,
        // although this call numbers no dataset row.
        EXPECT_THROW(lm.AllocateBatchNumber(), LedgerError);
        // The helper has to let go of the record before the allocations further down.
        holder.finish();
    }
    EXPECT_EQ(FileBytes(books.file("message.DB")), messagesBefore);
    EXPECT_EQ(FileBytes(books.file("Account.DB")), accountsBefore);
    EXPECT_EQ(FileBytes(books.file("Global.DB")), globalBefore);

    // Released, the counter hands out the number that was never used.
    lm.tblMessage.append();
    // Messages and batches have separate counters. One message number and two batch numbers are
    // taken here, hence + 1 and + 2 below.
    EXPECT_EQ(lm.AllocateLedgerId(lm.tblMessage), LedgerBooks::NextMessageId);
    EXPECT_EQ(lm.AllocateBatchNumber(), LedgerBooks::NextBatchId);
    EXPECT_EQ(lm.AllocateBatchNumber(), LedgerBooks::NextBatchId + 1);
    lm.CloseLedgerConnection(); // the started message row is dropped, its number stays used
    EXPECT_EQ(counter("WNewMessageID"), LedgerBooks::NextMessageId + 1);
    EXPECT_EQ(counter("WNewBatchID"), LedgerBooks::NextBatchId + 2);
    EXPECT_EQ(FileBytes(books.file("message.DB")), messagesBefore);
}

TEST_F(LMDataTest, OnlyTheNumberedDatasetsTakeIdentifiersAndOnlyForANewRow)
{
    lm.OpenLedgerConnection();
    lm.tblUser.open();
    lm.tblUser.append();
    // The row is new, so what is refused is the dataset: tblUser is not one of the numbered ones.
    EXPECT_THROW(lm.AllocateLedgerId(lm.tblUser), LedgerError);
    lm.tblDocHeader.open();
    EXPECT_THROW(lm.AllocateLedgerId(lm.tblDocHeader), LedgerError); // browsing, no new row
    lm.tblDocHeader.append();
    EXPECT_EQ(lm.AllocateLedgerId(lm.tblDocHeader), LedgerBooks::NextDocId);
    // The number is returned and also stands in the new row, so a caller need not set it.
    EXPECT_EQ(lm.tblDocHeader.integer(QStringLiteral("WDocID")), LedgerBooks::NextDocId);
    lm.LMStockTable.open();
    lm.LMStockTable.append();
    EXPECT_EQ(lm.AllocateLedgerId(lm.LMStockTable), LedgerBooks::NextStockId);
    lm.tblAccount.open();
    lm.tblAccount.append();
    EXPECT_EQ(lm.AllocateLedgerId(lm.tblAccount), LedgerBooks::NextAccountId);
    lm.CloseLedgerConnection();
    // One above the start, although tblDocHeader was refused once before: a refused call does not
    // use up a number.
    EXPECT_EQ(counter("WNewDocID"), LedgerBooks::NextDocId + 1);
    EXPECT_EQ(counter("WNewStockID"), LedgerBooks::NextStockId + 1);
    EXPECT_EQ(counter("WNewAccountID"), LedgerBooks::NextAccountId + 1);
}

TEST_F(LMDataTest, ATableWithoutAFieldTheProgramNeedsIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char *file;
        std::vector<PxField> fields;
        // A pointer to member lets the case table name a dataset without an object;
        // lm.*(c.dataset) below binds it to the fixture's lm.
        ParadoxTable TLMData::*dataset;
        const char *message;
    };
    // Each table has one fault: a field missing under its name, a text of 20 where 35 is needed, a
    // counter stored as text. The other Global.DB fields are right, so the message must pick out
    // the wrong one.
    const Case cases[] = {
        {"Tax.DB", {{"WAcctID", pxfLong, 4}}, &TLMData::LMTax,
         "Table \"Tax.DB\" has no field \"WAccountID\", which the program needs."},
        {"message.DB", {{"WMessageID", pxfLong, 4}, {"SDescription", pxfAlpha, 20}}, &TLMData::tblMessage,
         "Table \"message.DB\", field \"SDescription\" is text(20); the program needs text(35)."},
        {"Global.DB", {{"WNewAccountID", pxfLong, 4}, {"WNewDocID", pxfLong, 4}, {"WNewMessageID", pxfAlpha, 10},
                       {"WNewStockID", pxfLong, 4}, {"WNewTransactionID", pxfLong, 4}, {"WNewBatchID", pxfLong, 4}},
         &TLMData::tblGlobal, "Table \"Global.DB\", field \"WNewMessageID\" is text(10); the program needs integer."},
    };
    lm.OpenLedgerConnection();
    for (const Case &c : cases) {
        // The file is exchanged after connecting and before its dataset opens, which shows that
        // the fields are checked in open().
        QFile::remove(books.file(c.file));
        CreatePxTable(books.file(c.file), c.fields);
        const QByteArray before = FileBytes(books.file(c.file));
        ParadoxTable &t = lm.*(c.dataset);
        try {
            t.open();
            ADD_FAILURE() << c.file;
        } catch (const LedgerError &e) {
            EXPECT_EQ(e.message(), QLatin1String(c.message));
        }
        EXPECT_FALSE(t.isActive());
        EXPECT_EQ(FileBytes(books.file(c.file)), before);
    }
    lm.tblMessage.setRequiredFields({}); // a dataset without requirements still opens it
    // This is still the narrow message.DB made by the second case, hence no rows.
    lm.tblMessage.open();
    EXPECT_EQ(lm.tblMessage.recordCount(), 0);
}

TEST_F(LMDataTest, SettingsWrittenWithTheOtherSpellingAreFoundByTheReaders)
{
    // Truncate drops the entry SetUp wrote, so the lookups below can be met only from the lines
    // written here.
    QFile f(settings.path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(("[lmsetup]\r\nLMBatchTypeID=3\r\nLMSalesAccountID=12\r\nlmpath=" + books.path().toUtf8() + "\r\n"));
    f.close();
    EXPECT_EQ(settings.readString(Keys::LMBatchTypeId), QStringLiteral("3"));
    EXPECT_EQ(settings.readString(Keys::LMSalesAccountId), QStringLiteral("12"));
    lm.OpenLedgerConnection();
    EXPECT_EQ(lm.LedmoorDb.path(), QFileInfo(books.path()).absoluteFilePath());
    // and a writer by the key table replaces the entry instead of adding a second one
    settings.writeString(Keys::LMBatchTypeId, QStringLiteral("4"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The fragment leaves out the letters next to it whose case may differ, so it counts the entry
    // in either spelling. A count of 2 would mean a second line beside the old one.
    EXPECT_EQ(text.count("atchTypeI"), 1);
    EXPECT_EQ(settings.readString(Keys::LMBatchTypeId), QStringLiteral("4"));
}

TEST_F(LMDataTest, ClosingTheConnectionClosesEveryDatasetAndDropsTheAccountFilter)
{
    lm.OpenLedgerConnection();
    lm.tblAccount.open();
    // Filter text and filter switch are separate states. Closing must reset both, or the next
    // opening could show the accounts of type 4 alone.
    lm.tblAccount.setFilter(QStringLiteral("WAccountTypeID=4"));
    lm.tblAccount.setFiltered(true);
    lm.LMPeriod.open();
    lm.LMBatCon.open();
    lm.CloseLedgerConnection();
    for (ParadoxTable *t : lm.Datasets())
        EXPECT_FALSE(t->isActive()) << t->name().toStdString();
    EXPECT_FALSE(lm.tblAccount.isFiltered());
    EXPECT_TRUE(lm.tblAccount.filter().isEmpty());
    EXPECT_FALSE(lm.LedmoorDb.isConnected());

    // Two workstations: the second posting run cannot open the batch control table.
    lm.OpenLedgerConnection();
    lm.LMBatCon.open();
    // Separate settings for the same folder give a second TLMData its own connection, which plays
    // the other workstation within this process.
    IniFile otherSettings(home.filePath(QStringLiteral("other.ini")));
    otherSettings.writeString(Keys::LMPath, books.path());
    TLMData other(otherSettings);
    other.OpenLedgerConnection();
    // An open LMBatCon shuts out other openers, so a posting run holds it for as long as its
    // dataset stays open.
    EXPECT_THROW(other.LMBatCon.open(), LedgerError);
    lm.CloseLedgerConnection();
    EXPECT_NO_THROW(other.LMBatCon.open());
}

TEST_F(LMDataTest, TheTextsTheLedgerKeepsCutAreCutByEveryWriterAndOthersAreStillRefused)
{
    struct Case {
        ParadoxTable TLMData::*dataset;
        const char *field;
        const char *text;
        const char *stored;
    };
    // The length kept depends on the field: 35 characters for a message text, 8 for SBatchNumber,
    // 6 for SAccountCode. The last case fits and must come through unchanged.
    const Case cases[] = {
        {&TLMData::tblMessage, "SDescription", "Lay-buy payment for the dining room suite, ref 1234", "Lay-buy payment for the dining room"},
        {&TLMData::LMBatCon, "SBatchNumber", "QPOS123456", "QPOS1234"},
        {&TLMData::LMBatCon, "SUniqueID", "Un1234567", "Un123456"},
        {&TLMData::LMBatCon, "SFilename", "FileName123456789", "FileName12345678"},
        {&TLMData::LMBatCon, "SAlias", "Cash Book Receipt", "Cash Book Recei"},
        {&TLMData::tblAccount, "SAccountCode", "CABTRADERS17", "CABTRA"},
        {&TLMData::LMStockTable, "SStockCode", "KETTLE-K200-WHT1", "KETTLE-K200-WHT"},
        {&TLMData::LMStockTable, "SDescription", "Kettle 1.7 litre cordless, white (K200W)", "Kettle 1.7 litre cordless, white (K"},
        {&TLMData::tblMessage, "SDescription", "short", "short"},
    };
    lm.OpenLedgerConnection();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        ParadoxTable &t = lm.*(c.dataset);
        // Several cases share a dataset, so open() also runs on one that is already open.
        t.open();
        t.append();
        t.setValue(QLatin1String(c.field), QString::fromUtf8(c.text));
        EXPECT_EQ(t.text(QLatin1String(c.field)), QString::fromUtf8(c.stored));
        // Dropping the row leaves the dataset ready for the next append and keeps the sample texts
        // out of the books.
        t.cancel();
    }
    // Texts without such a rule are refused whole, naming table and field.
    lm.tblDocHeader.open();
    lm.tblDocHeader.append();
    try {
        // N and 17 digits make 18 characters, more than SDocNo takes.
        lm.tblDocHeader.setValue(QStringLiteral("SDocNo"), QStringLiteral("N12345678901234567"));
        ADD_FAILURE() << "took a document number longer than its field";
    } catch (const LedgerError &e) {
        EXPECT_TRUE(e.message().startsWith(QLatin1String("Table \"DocHead.DB\", field \"SDocNo\":"))) << e.message().toStdString();
    }
    lm.CloseLedgerConnection();
}

TEST_F(LMDataTest, LocateOnSeveralFieldsFindsTheRowWhereEveryOneHolds)
{
    lm.OpenLedgerConnection();
    lm.LMTotal.open();
    struct Case {
        int account, period;
        bool actual;
        bool found;
    };
    // Account 7, period 0 occurs with both values of BActual, so a search that ignored the third
    // field would fail one of the two cases. For 7/1/false there is no row although account 7
    // exists.
    for (const Case c : {Case{7, 0, false, true}, Case{7, 0, true, true}, Case{16, 26, false, true}, Case{7, 1, false, false}, Case{99, 0, true, false}}) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(c.account).arg(c.period).arg(c.actual).toStdString());
        // Starts from a known row, so that a failed search can be seen to leave the position at 0.
        lm.LMTotal.first();
        const QList<LedgerCondition> where{{QStringLiteral("WAccountID"), c.account}, {QStringLiteral("WPeriodID"), c.period},
                                           {QStringLiteral("BActual"), c.actual}};
        EXPECT_EQ(lm.LMTotal.locate(where), c.found);
        if (c.found) {
            EXPECT_EQ(lm.LMTotal.integer(QStringLiteral("WAccountID")), c.account);
            EXPECT_EQ(lm.LMTotal.integer(QStringLiteral("WPeriodID")), c.period);
            EXPECT_EQ(lm.LMTotal.boolean(QStringLiteral("BActual")), c.actual);
        } else {
            EXPECT_EQ(lm.LMTotal.currentRow(), 0); // stayed where it was
        }
    }
    lm.CloseLedgerConnection();
}
