#pragma once
// Closing a purchase invoice: its number from the purchase counter, every line
// applied to the head office's stock once (an existing item updated, a missing
// one created), the closed state and the total, all as one unit of work. A
// failure at any point leaves the invoice open, the counter and every stock item
// as they were; closing it again is then safe.
//
// The steps that apply one line to stock (find, update, create) are used alike
// by the goods received close, which raises stock by the received quantity.

#include "core/Money.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// Whose line is applied: a purchase invoice's, or a goods received notice's
// ("GRNO"), whose received quantity stands in Price2.
enum class StockSource { PurchaseInvoice, GoodsReceived };

// A document line as closing reads it.
struct PurchaseLine {
    qlonglong nr = 0;
    qlonglong stockNo = 0; // 0 while not linked to an item
    QString lmStockNo;
    // Texts copied into a new item as they are (null stays null).
    QVariant description;
    QVariant extraDescr;
    QVariant barcode;
    QVariant modelNo;
    Money qty;
    Money costPrice; // exclusive of VAT
    Money price;
    Money price2;    // on a goods received notice: the quantity received

    // The quantity the stock goes up by.
    Money stockQty(StockSource source) const { return source == StockSource::GoodsReceived ? price2 : qty; }
};

// The document's lines in line order.
QList<PurchaseLine> LoadPurchaseLines(const QSqlDatabase &db, qlonglong documentNr);

// Step A: the first head-office item (BranchNo null) whose stock code equals the
// line's (bound; an empty code finds an item whose code is empty text).
std::optional<qlonglong> FindStockItem(const QSqlDatabase &db, const QString &lmStockNo);

// Step B: the item's cost, prices and texts from the line where they differ (an
// empty text of the line leaves the item's), and its quantity raised by the
// line's by a relative update; the line linked to the item when it was not.
// False when the item is gone.
bool UpdateStockFromLine(const QSqlDatabase &db, qlonglong itemNr, PurchaseLine &line, StockSource source);

// Step C: a new head-office item from the line (cost x 1.14, re-order level 1),
// given a stock code when the line has none (written back to the line too); the
// line is linked to it. Returns the item's number.
qlonglong CreateStockFromLine(const QSqlDatabase &db, PurchaseLine &line, StockSource source, int todayCode);

inline const QString kStockUpdateWentWrong = QStringLiteral("Something went wrong with stock update!");

// Steps A to C for every line of the document in line order, inside the caller's
// unit of work. afterLine(done, total) runs after each line (progress, pending
// window events). A vanished item adds kStockUpdateWentWrong to warnings and the
// line is left.
void ApplyLinesToStock(const QSqlDatabase &db, qlonglong documentNr, StockSource source, int todayCode,
                       QStringList &warnings, const std::function<void(int, int)> &afterLine = {});

struct PurchaseCloseResult {
    qlonglong invNo = 0;
    qint64 branchNo = 0;
    int invDate = 0;
    QString state;       // after the close
    QString shiftSet;    // the posting reference, empty while not posted
    Money total;         // InvTotal as stored
    bool stockApplied = false; // the lines went into stock in this close
    QStringList warnings;
};

// Closes the document (invoice_db.Nr) as one unit: numbers it when it has no
// number (the purchase counter, locked), applies its lines to stock when it is
// "PurcO", sets closedState unless it is "PurcC" already ("PurcC" for a purchase
// invoice, "RecqC" for a branch's requisition) and writes the total of its lines.
// A closed invoice closed again only gets its total written.
//
// Raises DatabaseError when the server refuses; then nothing has changed. A
// deadlock is retried a few times; a lost connection and a lock held elsewhere
// are told as "not closed" (or, lost during the commit, as maybe closed: closing
// again never applies the lines twice).
PurchaseCloseResult ClosePurchaseDocument(const QSqlDatabase &db, qlonglong documentNr, const QString &closedState,
                                          const std::function<void(int, int)> &afterLine = {});

inline const QString kAlreadySentToLedger = QStringLiteral("Invoice already send into Ledmor!");
inline const QString kSendToLedgerQuestion = QStringLiteral("Do you want to send the Purchase inv into Ledmoor now?");

// What follows a close: nothing (not a purchase invoice, or no ledger folder),
// the message that it was posted already, or the offer to post it.
enum class AfterPurchaseClose { Nothing, AlreadyPosted, OfferPosting };
AfterPurchaseClose AfterClose(const PurchaseCloseResult &result, bool ledgerFolderExists);

// What the ledger's posting of a closed purchase invoice needs.
struct PurchasePostingRequest {
    qlonglong documentNr = 0;
    QString reference; // "P" + branch + number (PurchasePostingReference)
    QDate date;        // the document's date
};
PurchasePostingRequest PostingRequestOf(qlonglong documentNr, const PurchaseCloseResult &result);
