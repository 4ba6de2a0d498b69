#pragma once
// Closing a sale as one unit of work: its number (if it has none), the state
// "Close", the total, the tenders and the pay code, and the stock of its lines.

#include "core/Money.h"

#include <QSqlDatabase>
#include <QString>

struct SaleCloseValues {
    Money total;
    Money firstTender;
    Money secondTender;
    QString payCode;
};

struct SaleCloseResult {
    bool closed = false; // false: the document was already closed or a lay-buy; nothing changed
    qlonglong invNo = 0;
};

// Raises DatabaseError when the server refuses; then nothing has changed. A
// deadlock with another workstation is retried a few times before it is reported;
// a lock held elsewhere for longer than the session's lock wait and a lost
// connection are told as "the sale was not closed" (or, when the connection went
// during the commit, that it may have been).
SaleCloseResult CloseSale(const QSqlDatabase &db, qlonglong documentNr, const SaleCloseValues &values);
