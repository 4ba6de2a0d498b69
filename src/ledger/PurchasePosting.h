#pragma once
// Closed purchase invoices of the head office into the ledger as purchase
// documents (type 12, lines of type 90), with a new creditor for a supplier the
// ledger does not know and a new stock item for a purchased item it does not
// know; ledger items it knows take the local descriptions and prices. Two
// callers: the purchase window right after a close (PostClosedPurchase, for the
// document it closed) and the cash-up window's bulk run (PostPurchasesToLedger).
//
// Everything goes through the posting runs' journal (LedgerPosting.h): a new
// creditor with its totals and the code written back into its invoice is one
// unit, a document with its stock items, lines and mark another. A run killed at
// any point is finished by the next posting run of any kind, and nothing of a
// document is written before every check of it has passed, so a skipped document
// leaves nothing in the books.
//
// A purchase is never posted twice: a reference already in the ledger for a
// purchase document, in either of its forms ("P017" of the purchase window,
// "P17" of the bulk run), is listed and its invoice marked as sent.

#include "core/Money.h"
#include "ledger/LedgerPosting.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

// A purchase line as the posting reads it from invoiceitem_db.
struct PurchaseLineToPost {
    qlonglong nr = 0;
    qlonglong stockNo = 0;
    QString lmStockNo;
    QString description, extraDescr, barcode, modelNo;
    Money qty, costPrice, price, price2, discount;
};

// A purchase invoice as the posting reads it from invoice_db.
struct PurchaseToPost {
    qlonglong nr = 0;
    qlonglong invNo = 0;
    int branchNo = 0;     // null as 0
    QVariant branchValue; // as stored (null or a number)
    QString invClose, invBy, invoiceType, glDebNo;
    QString clientName, clientTelW, clientTelC, clientAdr1, clientAdr2, clientAdr3, clientPCode, clientVatNo, clientEMail;
    QString refNo, shiftSet;
    int invDate = 0;
    std::vector<PurchaseLineToPost> lines;

    // BranchNo "/" InvNo: how the error list names the invoice.
    QString listName() const;
    // "P" + BranchNo + InvNo (the purchase window's form) and "P" + InvNo (the bulk run's).
    QString windowReference() const;
    QString bulkReference() const;
};

std::optional<PurchaseToPost> ReadPurchase(const QSqlDatabase &db, qlonglong nr);

// A local stock item as the ledger's copy of it is compared with.
struct LocalStockItem {
    QString description;
    QString extraDescr;
    Money salesPrice;
    Money salesPrice2;
};

// What UpdateLedgerStockItem copies onto a ledger item: each price whose two
// decimals differ (the local price x 100 / 114, not rounded), each text that
// differs (the ledger keeps 35 characters of the description). Empty when the
// item already matches.
QList<QPair<QString, QVariant>> LedgerStockChanges(const LedgerStockItem &ledger, const LocalStockItem &local);

enum class PurchaseOutcome { Posted, Skipped, AlreadyInLedger };

// The routines over an open posting run (LedgerPosting opened for purchases).
class PurchasePosting {
public:
    explicit PurchasePosting(LedgerPosting &posting) : m_posting(posting) {}

    // A creditor account for the invoice's supplier, with its creditor details
    // and its 41 totals rows; without a GLDebNo the code is made of "C", the
    // name's first two letters and the account number (six characters, another
    // account's code never taken) and written back into the invoice. False, with
    // the error list's entry, when the ledger cannot hold the supplier's details.
    bool CreateLedgerCreditor(PurchaseToPost &purchase);
    // The purchase document under the reference, dated date, and its mark.
    PurchaseOutcome PostPurchaseDocument(PurchaseToPost &purchase, const QString &reference, const QDate &date);

private:
    void listError(const PurchaseToPost &purchase, const QString &message);

    LedgerPosting &m_posting;
};

// The purchase window's step after closing a purchase invoice: its creditor
// when the ledger has none of its code, then the document under the reference
// ("P017"). "LM Tax ID not found run stopped?" and "Table were in use go out of
// Ledmoor" write nothing; a document that could not be posted tells "Purchase inv
// sending to LM Failed, save the error log!" and offers the error list for
// saving. True when the document was posted.
bool PostClosedPurchase(const PostingSources &sources, qlonglong documentNr, const QString &reference, const QDate &date);

struct PurchaseRunOptions {
    bool range = false; // only invoices dated from begin to end, both included
    QDate begin;
    QDate end;
};

// "Send Purchase Inv to LM": every closed, unposted purchase invoice of the head
// office (by InvNo), each under "P" + InvNo; the error list offered for saving
// at the end. rights: the user's rights level.
void PostPurchasesToLedger(const PostingSources &sources, int rights, const PurchaseRunOptions &options);
