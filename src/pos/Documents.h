#pragma once
// Sales documents: a new sale, lowering stock for a document's lines, deleting a
// document with its lines and payments.

#include "core/DocumentWrites.h"
#include "core/Money.h"
#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantHash>

class Dataset;
class IniFile;
class QDate;

// The values of a new "Open" sale: today, customer "Cash", the cash debtor
// account, the user, the workstation's branch, no end-of-shift mark.
QVariantHash NewSaleValues(const IniFile &settings, const QString &userName);

// Sales ("Open", "Close", "LaybO", "LaybC") whose end-of-shift mark is NULL, as
// earlier versions of the sale screen created them, get the empty mark that
// "not yet through an end-of-shift run" is, so that the run finds them. Reads
// without locks first and then changes only those rows, by key, skipping rows
// another till or window holds locked (they are marked at a later run, never
// waited for); the number changed.
int MarkUnshiftedSalesEmpty(const QSqlDatabase &db);

// One relative update per line (concurrent sales of one item add up); items marked
// as non-stock are left alone; quantities may go below zero; an item whose
// quantity is NULL counts from 0, and a line whose quantity is NULL sells none. Part of the caller's
// unit of work when one is open.
void DeductInvoiceStock(const QSqlDatabase &db, qlonglong documentNr);

// The document, its lines and its payment rows (payments refer to the document's
// number and branch) as one unit, when its stored state allows it (an open sale
// for anyone, another document with rights.deleteClosed); refused otherwise, and
// for a document already gone, with nothing deleted. Runs in the caller's
// transaction when one is open.
Refusable<> DeleteDocument(const QSqlDatabase &db, qlonglong documentNr, const WriteRights &rights);

// Every document and line of every kind, as one unit (payments, counters and
// stock stay as they are).
void ClearAllDocuments(const QSqlDatabase &db);

// The workstation's branch number (BranchSetup/BranchNo read as a number, 0 at the head office).
int BranchNumber(const IniFile &settings);

// A date picked on a screen for the current document: written as its date code
// when it differs from the stored date and is not the empty date; the row goes
// into edit first. True when the date changed.
bool ApplyPickedDate(Dataset &document, const QDate &picked);
