#pragma once
// Requisitions and orders between a branch and its head office, run by "Send
// Transactions to HQ": a requisition travels like any document; a closed goods
// received notice becomes an open purchase invoice at the head office and writes
// the quantities received onto its order's lines; at the end of the run every
// closed order for this branch not collected yet becomes an open goods received
// notice at the branch.
//
// Each side keys what it receives by its source: the head office's purchase
// invoice by the sending branch and the notice's number there (SourceBranch,
// SourceNr), the branch's notice by the head office (SourceBranch 0) and the
// order's number there. A notice sent again replaces its purchase invoice while
// that is open; an order collected again finds its notice and leaves it as it
// is. Nothing is marked sent or collected that the other side does not hold:
// such records are listed at the end of the run and wait for the next one.

#include "SendToHq.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

class Prompt;

// Inside the caller's head-office transaction: the branch's closed notice
// (invoice_db.Nr) as an open purchase invoice of the head office with the
// notice's lines (Qty ordered, Price2 received), and the order's lines given
// the quantity received and the cost. Writes nothing and is not sent when its
// order (closed, of this branch) is not found; sent but listed when its earlier
// purchase invoice at the head office has been closed since (not sent again).
GoodsReceivedSent SendGoodsReceivedToHq(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo,
                                        const QString &userName, qlonglong noticeNr);

// Every closed order of this branch with a creditor account that the branch has
// not collected, as an open goods received notice, each in a branch transaction
// of its own, then marked collected at the head office. Progress "Requisitions".
// A database error rolls the order back, tells "Inv no: N Rerun 'Send to hq'
// later or call support" and ends the run (raised). Returns how many were collected.
int CollectOrdersFromHq(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo, int today, Prompt &prompt);

// The branch's own stock item with the code (of several, the lowest Nr); made
// with quantity 0 from the head office's own item when the branch has none;
// nothing when neither has one.
std::optional<qlonglong> EnsureBranchStockItem(const QSqlDatabase &local, const QSqlDatabase &hq, const QString &code, int today);

// The hooks of the sending run for this workstation.
OrderExchange OrderExchangeFor(const ExchangeSite &site, const QString &userName, Prompt &prompt);
