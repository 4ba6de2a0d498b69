#pragma once
// What the ledger posting routines carry from one call to the next: the batch
// being filled, the period and ledger user written into new rows, and the
// running totals of the document being written. Zero when the program starts;
// the runs set it as they go (one run at a time uses it).

struct LedgerPostingState {
    int CurrentBatch = 0;     // WBatchID of transaction lines; set by OpenLedgerBatch
    int CurrentPeriod = 0;    // WPeriodID of transaction lines and of the totals they move
    int CurrentUser = 0;      // WUserID of documents, transaction lines and batch control rows
    int NextLine = 1;         // WDocLineID of the next document line
    double DocumentTotal = 0; // the document's lines, including tax
    double TaxTotal = 0;      // their tax
    int BatchLineCount = 0;   // written into BatCon.DB WLineCount; never counted up
};
