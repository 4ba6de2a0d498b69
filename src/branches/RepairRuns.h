#pragma once
// The lists window's repair runs on the workstation's own database: marks reset
// so that posting or "Stock from HQ" takes records again, closed purchase
// invoices opened again, open documents removed, completed lay-buys dated by
// their last payment.
//
// Each run is one transaction: a statement the server refuses half-way (a lost
// connection, a row a rule rejects) leaves every record as it was, and the error
// goes to the caller (DatabaseError). None of them takes outside values.

#include <QSqlDatabase>
#include <QString>

class Prompt;

// "Mark POS Invoices as not sent to Ledmoor": closed sales lose their posting mark.
// Returns the documents changed.
int MarkSalesNotPosted(const QSqlDatabase &db);
// "Mark Purchases  as not sent to Ledmoor": closed purchase invoices lose their
// posting mark, and their lines the ledger item they were linked to (StockNo 0).
int MarkPurchasesNotPosted(const QSqlDatabase &db);
// "Mark Lay Buy transactions as not sent to Ledmoor": completed lay-buys and every
// lay-buy payment lose their posting mark.
int MarkLayBuysNotPosted(const QSqlDatabase &db);
// "Mark all Branch transfers as not transfered and open them": every transfer open
// and not taken, every line not applied. Each line's reset count (Generation) goes
// up by one, so a branch that applied the line before applies it once more when
// the transfer is closed again, and only once (StockFromHq.h).
int ResetTransfers(const QSqlDatabase &db);
// "Open all purchase Invoices": every closed purchase invoice open again,
// unposted, its lines unlinked, so that closing it again applies them again.
int OpenAllPurchases(const QSqlDatabase &db);

// "Remove all open Invoices" (state "Open") and "Remove all open Purchase
// Invoices" ("PurcO"): every document in that state as stored is deleted with its
// lines. Only those: another document that happens to carry the "Delete" mark
// stays. Progress "Processing!!". Returns the documents removed.
int RemoveOpenDocuments(const QSqlDatabase &db, const QString &state, Prompt &prompt);

// "Special Lay Buy Fix": a completed lay-buy ("LaybC") takes the date of its last
// payment (by date); one without payments keeps its own. Progress
// "Processing!!". Returns the lay-buys whose date changed.
int FixLayBuyDates(const QSqlDatabase &db, Prompt &prompt);
