#pragma once
// Stock transfers at the head office: a numbered list of head-office items and
// quantities for one branch. Closing a transfer adds its quantities to the head
// office's copies of the branch's items (creating missing copies) as one unit:
// every line or none. The branch takes the closed transfer later (StockFromHq.h).

#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>

inline const QString kTransferClosed = QStringLiteral("Transfer already closed!");

QString CreateTransferQuestion(const QString &branchName);
QString RemoveLineQuestion(const QString &description);
inline const QString kRemoveAllLinesQuestion = QStringLiteral("Are you sure you want to remove All Stock transfer Items?");
QString DeleteTransferQuestion(const QString &branchName);

// A new open transfer for the branch dated today; its number.
qlonglong CreateTransfer(const QSqlDatabase &db, qlonglong branchNr, int today);

// One line for the head-office item with quantity 1 (the item's quantity as the
// quantity before); refused on a closed transfer. The line's number.
Refusable<qlonglong> AddTransferLine(const QSqlDatabase &db, qlonglong transferNr, qlonglong stockNr);
// A line of quantity 0 for every head-office item (BranchNo null) as one unit;
// refused on a closed transfer. How many lines were added.
Refusable<int> AddAllTransferLines(const QSqlDatabase &db, qlonglong transferNr);
// Removing lines (one, or all) and a line's quantity as typed (exact to two
// decimals): refused, with nothing changed, when the transfer as stored is
// closed (its quantities went to the branch's stock) or gone.
Refusable<> RemoveTransferLine(const QSqlDatabase &db, qlonglong lineNr);
Refusable<> RemoveAllTransferLines(const QSqlDatabase &db, qlonglong transferNr);
Refusable<> SetTransferLineQty(const QSqlDatabase &db, qlonglong lineNr, const QString &qty);

// A transfer and its lines as one unit; a closed one only for rights 5
// ("Transfer already closed call Manager!").
Refusable<> DeleteTransfer(const QSqlDatabase &db, qlonglong transferNr, int rights);

// Closes the transfer: every head-office item is found first (by code, else by
// number); a missing one refuses the whole close ("Run exits with error!") and
// nothing is applied. Then each line adds its quantity to the branch's one copy
// of the item, or makes a new copy when there is none or more than one, and the
// transfer is marked closed, all in one transaction.
Refusable<> CloseTransfer(const QSqlDatabase &db, qlonglong transferNr, int today);
