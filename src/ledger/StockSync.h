#pragma once
// The till's stock file and the ledger's: "Stock from Ledmoor" brings the head
// office's stock items (BranchNo null) in line with every stock item of the
// ledger, matched by code (the local LMStockNo equals the ledger's SStockCode,
// exactly); "Update to LM" of the stock screen pushes one item's descriptions and
// selling prices to its ledger item.
//
// Prices: the till's include VAT, the ledger's exclude it; both directions use
// the fixed factor 1.14.

#include "core/Money.h"
#include "ledger/LedgerPosting.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

// The model number a description carries between parentheses: the text between
// the last "(" and the last ")" after one ("Kettle (K200)" gives "K200"); nothing
// when the description has no "(" or no ")" after one.
std::optional<QString> ModelNumberOf(const QString &description);

struct StockSyncResult {
    int ledgerItems = 0;
    int updated = 0;
    int created = 0;
    int duplicatesRemoved = 0; // local rows of a code held more than once, made afresh
    int withoutCode = 0;       // ledger items without a code, passed over
};

// "Stock from Ledmoor" (rights: the user's level). Below 4: "You don't have
// permision to go in here!"; the ledger folder checked; progress "Syncing LM
// Stock"; at the end "Finished with Sync". An error on the way: "Stock Sync didn't
// finish, with an error, Please Try Again or contact support!", the changes made
// before it stay, and the error goes on to the caller.
//
// For each ledger item in its order: local rows of its code held more than once
// are deleted and the item made afresh; the one row of its code takes what
// differs (texts, the model number from a changed description, prices x 1.14 and
// the quantities to two decimals, the starting quantity the quantity) with
// today's date of change; a code the till lacks becomes a new item. Local items
// no ledger item names are left alone, and so are ledger items without a code.
StockSyncResult SyncStockFromLedger(const PostingSources &sources, int rights);

// "Update to LM" of the stock screen for the head-office item stockNr: its
// descriptions and selling prices onto the ledger item of its code, written only
// when something differs. The ledger item's quantities, cost and codes stay.
// Without a ledger item of that code: "Ledmoor stock item not found, You can't
// create a LM stock item from here create a purchase invoice". True when the
// ledger item was written.
bool UpdateLedgerStockItem(TLMData &lm, const QSqlDatabase &db, Prompt &prompt, qlonglong stockNr);
