#pragma once
// A stock transfer to a branch made from a closed purchase invoice: an open
// transfer (stocktrnsfer_db) with one line per purchase line, which the transfer
// screen then sends and closes.

#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>

inline const QString kClosePurchaseInvFirst = QStringLiteral("Close Purchase Inv first!");

// The question asked before the transfer is made.
QString BranchTransferQuestion(const QString &branchName);

struct BranchTransfer {
    qlonglong transferNr = 0;
    int lines = 0;
};

// Makes the transfer (dated today, not closed) and its lines as one unit: stock
// number, quantity (as the quantity before too), description and stock code of
// each purchase line. Each call makes another transfer. A document that is not a
// closed purchase invoice is refused with kClosePurchaseInvFirst.
Refusable<BranchTransfer> CreateTransferFromPurchase(const QSqlDatabase &db, qlonglong documentNr, qlonglong branchNr,
                                                     int todayCode);
