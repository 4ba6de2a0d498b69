#pragma once
// Document numbers. Taking a number is one unit of work: the counter row is locked
// (SELECT ... FOR UPDATE), lifted above every number already stored in a numbered
// state, raised and saved, and the number is stored on the document, so that two
// workstations closing at the same moment never get the same number and a failure
// leaves neither a raised counter without a document nor the reverse.

#include <QSqlDatabase>

// The number columns (invoice_db.InvNo, the counters) are INT UNSIGNED.
inline constexpr qlonglong kHighestDocumentNumber = 4294967295LL;

enum class Counter {
    Sales,    // global_db.InvNo: "Close", "LaybC", "LaybO"
    Purchase, // global_db.PurchaseInvNo: "PurcC", "PurcO"
};

// Inside a transaction the caller holds: locks the counter row until the caller
// commits and returns its stored value. Raises DatabaseError.
qlonglong LockCounter(const QSqlDatabase &db, Counter counter);
// With the counter locked: lifts it above the stored numbers, raises it by one and
// saves it; returns the new number. Raises DatabaseError when the column's range
// is used up.
qlonglong RaiseCounter(const QSqlDatabase &db, Counter counter, qlonglong lockedValue);
// Both in one: the next number of the counter.
qlonglong TakeNextNumber(const QSqlDatabase &db, Counter counter);

// Gives the document (invoice_db.Nr) its number if it has none and returns the
// document's number. Runs in the caller's transaction when one is open on db,
// otherwise as a unit of its own.
qlonglong AssignInvoiceNumber(const QSqlDatabase &db, qlonglong documentNr);
qlonglong AssignPurchaseNumber(const QSqlDatabase &db, qlonglong documentNr);
