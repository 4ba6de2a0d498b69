#pragma once
// Goods received notices at a branch: a closed order of the head office arrives
// as an open notice ("GRNO") whose lines carry the quantity ordered (Qty) and,
// once entered, the quantity received (Price2) and the unit cost. Closing the
// notice raises the branch's stock by what was received.

#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

inline const QString kGrnAlreadyClosed = QStringLiteral("GRN already closed!");
inline const QString kGrnDidNotClose = QStringLiteral("GRN did not close, contact support!");
inline const QString kCloseGrnQuestion = QStringLiteral("Are you sure you want to close this Goods Received Notice (GRN)?");

// Closes the notice as one unit of work: every line applied to the branch's own
// stock (an item found by its code has its cost, price and texts brought in line
// and its quantity raised by the quantity received; a missing one is made with
// that quantity) and the state "GRNC", or, when anything fails, none of it (the
// notice stays "GRNO" and may be closed again; it is never applied twice). As
// stored: a notice no longer open gives kGrnAlreadyClosed, one that is gone is
// refused. The accepted value: the warnings of lines whose item vanished.
// Raises DatabaseError when the server refuses.
Refusable<QStringList> CloseGoodsReceived(const QSqlDatabase &db, qlonglong noticeNr, int todayCode,
                                          const std::function<void(int, int)> &afterLine = {});
