#pragma once
// Closing a sale as one unit of work: its number (if it has none), the state
// "Close", the total of its stored lines, the tenders and the pay code, and the
// stock of its lines.

#include "core/Money.h"
#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

struct SaleCloseValues {
    Money firstTender;
    Money secondTender;
    QString payCode;
    // The cash debtor's code (LMSetup/LMCashDebNo). When given, a cash sale (its
    // stored GLDebNo equals it) paid short of the stored total by 1.00 or more is
    // refused ("Money is not enough!"), as the screen refuses it before closing.
    std::optional<QString> cashDebtorCode;
};

struct SaleCloseResult {
    bool closed = false; // false: the document was already closed or a lay-buy; nothing changed
    qlonglong invNo = 0;
    QString storedState; // the state the close found ("Open" when it closed the sale now)
    Money total;         // the stored total: of the lines when closed now, else InvTotal as it was
};

// The total is always that of the lines as stored when the close runs, read
// inside the close under the document's lock: a line changed after the screen
// last added up (a quantity saved on the way to the close) is in it.
// Refused, with nothing changed: the document is gone, or a cash sale is paid
// short of that total (see cashDebtorCode).
// Raises DatabaseError when the server refuses; then nothing has changed. A
// deadlock with another workstation is retried a few times before it is reported;
// a lock held elsewhere for longer than the session's lock wait and a lost
// connection are told as "the sale was not closed" (or, when the connection went
// during the commit, that it may have been).
Refusable<SaleCloseResult> CloseSale(const QSqlDatabase &db, qlonglong documentNr, const SaleCloseValues &values);
