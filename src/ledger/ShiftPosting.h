#pragma once
// The end-of-shift runs: the selected sales documents and completed lay-buys
// into the ledger as documents with their cash receipts, and the lay-buy
// payments as transaction lines, each run in batches per period that close
// with a balancing line on the bank and a control row. Posted rows are marked
// (ShiftSet) so that they are never posted twice; documents that cannot be
// posted go into the error list, which is offered for saving at the end.
//
// A run that is killed or stopped by an error is finished by the next one
// (LedgerPosting.h): every document ends up in the ledger once and marked, and
// every batch balanced with its control row.

#include "ledger/LedgerPosting.h"

#include <QDate>

#include <vector>

struct ShiftOptions {
    bool specificDay = false; // every document and receipt dated `day`
    QDate day;
    bool range = false;       // payments strictly between the two dates only
    QDate rangeBegin;
    QDate rangeEnd;
};

struct ShiftSelection {
    std::vector<qlonglong> invoices; // invoice_db.Nr, in the order of their dates
    std::vector<qlonglong> payments; // trans_db.Nr, in the order of their dates
};

// The sales run, then (when lay-buys are enabled) the payments run, then the
// error list offered for saving and "Finished with End of Shift!". After an
// error it tells "end of shift didn't finish, with an error, Please Try Again or
// contact support!", closes the ledger connection and raises the error.
void PostShiftToLedger(const PostingSources &sources, const ShiftSelection &selection, const ShiftOptions &options);

// The payments run on its own (the ledger folder checked by the caller).
void PostLayBuyPayments(const PostingSources &sources, const std::vector<qlonglong> &payments, const ShiftOptions &options);

// Sales as the posting reads them, a few hundred at a time in the order given.
class SaleReader {
public:
    SaleReader(QSqlDatabase db, const std::vector<qlonglong> &nrs, size_t chunk = 250);
    // The sale at position i of the list (read ahead as needed), or nothing when
    // the database no longer has it.
    std::optional<SaleToPost> at(size_t i);

private:
    void read(size_t from);

    QSqlDatabase m_db;
    const std::vector<qlonglong> &m_nrs;
    size_t m_chunk;
    size_t m_from = 0;
    size_t m_to = 0;
    QHash<qlonglong, SaleToPost> m_sales;
};
