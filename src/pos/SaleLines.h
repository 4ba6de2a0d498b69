#pragma once
// Adding and deleting the lines of a sale as units of work that read the sale's
// stored state first: a sale another till closed (or turned into a lay-buy) since
// this screen read it takes no new line and gives none up.

#include "core/Refusal.h"

#include <QSqlDatabase>

#include <functional>

// Locks the document row (invoice_db.Nr), and when the stored document is an
// "Open" sale runs the change (the line dataset's post or delete) and commits.
// Otherwise nothing is written and the refusal is returned:
//   adding:   "Create new Invoice First!"
//   deleting: "You can't delete an item on an closed Invoice!"
// Raises what the change or the server raises; nothing is kept then.
enum class LineChange { Add, Delete };
Refusable<> ChangeOpenSaleLines(const QSqlDatabase &db, qlonglong documentNr, LineChange change,
                                const std::function<void()> &apply);
