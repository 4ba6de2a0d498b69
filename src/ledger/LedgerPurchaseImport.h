#pragma once
// "Purchase invoices from Ledmoor": the ledger's purchase documents (type 12)
// of one period become closed purchase invoices of the head office ("PurcC",
// branch 0), each with its lines, marked as posted (ShiftSet = its SDocNo) so
// that they are never posted back. The invoice's number is characters 3 to 8 of
// the ledger's SDocNo.
//
// A document already imported (an invoice of that number, "PurcC", branch 0)
// is skipped, so importing a period again adds nothing twice. Each document
// goes in as one transaction with its lines; a document whose SDocNo holds no
// number there ends the import with a message naming it (those before it
// stay); one whose texts do not fit the invoice's fields is listed and left.

#include "ledger/LedgerPosting.h"

struct LedgerImportResult {
    int imported = 0;
    int alreadyImported = 0; // skipped: imported before
    int refused = 0;         // skipped: listed in the error list
    QString stoppedAt;       // the SDocNo that ended the import, empty when it ran through
};

// The documents of the period (WPeriodID) into the database. The ledger
// connection is opened and closed here. Raises LedgerError or DatabaseError.
LedgerImportResult ImportLedgerPurchases(const PostingSources &sources, int periodId);

// What the purchase window tells at the end of an import.
QString ImportSummary(const LedgerImportResult &result);
