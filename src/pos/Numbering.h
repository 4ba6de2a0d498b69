#pragma once
// Document numbers. Taking a number is one unit of work: the counter row is locked
// (SELECT ... FOR UPDATE), lifted above every number already stored in a numbered
// state, raised and saved, and the number is stored on the document, so that two
// workstations closing at the same moment never get the same number and a failure
// leaves neither a raised counter without a document nor the reverse.

#include <QSqlDatabase>
#include <QStringList>

enum class Counter {
    Sales,    // global_db.InvNo: "Close", "LaybC", "LaybO"
    Purchase, // global_db.PurchaseInvNo: "PurcC", "PurcO"
};

// Inside a transaction the caller holds: the next number of the counter (locked
// until the caller commits). Raises DatabaseError.
int TakeNextNumber(const QSqlDatabase &db, Counter counter);

// Gives the document (invoice_db.Nr) its number if it has none and returns the
// document's number. Runs in the caller's transaction when one is open on db,
// otherwise as a unit of its own.
int AssignInvoiceNumber(const QSqlDatabase &db, qlonglong documentNr);
int AssignPurchaseNumber(const QSqlDatabase &db, qlonglong documentNr);
