#pragma once
// The ledger data module: the one connection to the ledger folder (LedmoorDb),
// one dataset per ledger table, the two statement runners, and the routines
// every ledger run shares: opening and closing the connection, checking the
// ledger folder, and taking new identifiers from the counter table.
//
// The connection is opened at the start of each ledger operation and closed at
// its end (CloseLedgerConnection); the datasets keep their definitions (fields
// the program relies on, order, defaults, links) for the whole run.

#include "ledger/LedgerPostingState.h"
#include "ledger/LedgerQuery.h"
#include "ledger/ParadoxDatabase.h"
#include "ledger/ParadoxTable.h"

#include <QElapsedTimer>
#include <QList>

class IniFile;
class Prompt;

class TLMData {
public:
    explicit TLMData(IniFile &settings);
    TLMData(const TLMData &) = delete;
    TLMData &operator=(const TLMData &) = delete;

    // The settings file whose section LMSetup names the folder and accounts.
    void setSettings(IniFile &settings) { m_settings = &settings; }
    IniFile &settings() const { return *m_settings; }

    ParadoxDatabase LedmoorDb;     // "VorpellPOS", driver "STANDARD", "path=" + LMPath
    ParadoxTable LMStockTable;     // Stock.DB, by WStockID
    ParadoxTable LmStockInstall;   // Stock.DB, read-only view of some fields, by WStockID
    ParadoxTable tblAccount;       // Account.DB, by SMainAccountCode
    ParadoxTable creditordetail;   // creditor.DB, detail of tblAccount by WAccountID
    ParadoxTable tblDebtor;        // Debtor.DB, detail of tblAccount by WAccountID
    ParadoxTable tblDocHeader;     // DocHead.DB
    ParadoxTable tblDocLine;       // DocLine.DB
    ParadoxTable tblMessage;       // message.DB
    ParadoxTable tblUser;          // User.db
    ParadoxTable tblGroups;        // Groups.db, by WGroupID
    ParadoxTable LMTotal;          // Totals.DB
    ParadoxTable LMTax;            // Tax.DB
    ParadoxTable tblGlobal;        // Global.DB, the counter row
    ParadoxTable LMPeriod;         // Periods.DB
    ParadoxTable LMBatCon;         // BatCon.DB, opened exclusively
    ParadoxTable LMBatTypes;       // BatTypes.DB
    ParadoxTable LMTransAct;       // TransAct.DB, with the defaults of new rows
    LedgerQuery LMQuery;
    LedgerQuery LMQuery2;

    // What the posting routines carry from one call to the next, for the whole run
    // of the program (one posting run at a time uses it).
    LedgerPostingState PostingState;

    QList<ParadoxTable *> Datasets();

    // Clears the connection's parameters, sets "path=" + LMPath and connects.
    // A connection still open is closed first. Raises LedgerError.
    void OpenLedgerConnection();
    // "No Ledmoor path!" / "Ledmoor path not valid!" through the prompt; false then.
    bool CheckLedgerPath(Prompt &prompt) const;
    // Closes every dataset, removes the filter of tblAccount, disconnects.
    void CloseLedgerConnection();

    // Right after a new row is started in tblDocHeader, tblMessage, tblAccount,
    // LMStockTable or LMTransAct: takes the next identifier from the counter row
    // of Global.DB into the row's identifier field and raises the counter. Up to
    // five attempts to open the counter table and lock its row (with 100 ms
    // between attempts for tblAccount); when all fail, or the counter cannot be
    // raised, the new row is cancelled, no identifier is used and the error
    // (LedgerError) goes to the caller. Returns the identifier.
    int AllocateLedgerId(ParadoxTable &dataset);
    // The next batch number (WNewBatchID), taken the same way with 100 ms pauses.
    int AllocateBatchNumber();
    // Takes count consecutive numbers of a counter ("WNewMessageID") in one edit of
    // the counter row, as count single takings with nobody in between would; the
    // same attempts as AllocateLedgerId. Returns the first. Raises LedgerError.
    int ReserveLedgerIds(const QString &counterField, int count);
    // Gives back the unused end of a reservation: the counter goes back to
    // firstUnused when it still stands at reservedEnd (nobody took a number since).
    // True when it did.
    bool ReturnLedgerIds(const QString &counterField, int firstUnused, int reservedEnd);

    static constexpr int CounterAttempts = 5;
    static constexpr int CounterPauseMs = 100;

private:
    int takeCounter(const QString &counterField, bool pause, ParadoxTable *row, const QString &idField, int count = 1);
    // Opens the counter table and puts its row into edit, with the five attempts.
    void editCounterRow(bool pause, ParadoxTable *row);

    IniFile *m_settings;
    QElapsedTimer m_counterFileSeen; // when the counter table's file was last looked at
};
