#pragma once
// The purchase window's ledger runs, lent to it by the program: posting the
// purchase invoice it has just closed, and "Purchase invoices from Ledmoor"
// with the period picker.

#include "ledger/LedgerPosting.h"

class QWidget;

// The period picker over the ledger's periods, the question for the chosen
// one, the import, and what came of it; the error list offered for saving when
// a document could not be imported.
void RunLedgerPurchaseImport(const PostingSources &sources, QWidget *parent);
