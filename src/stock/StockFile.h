#pragma once
// The stock file as the stock screen keeps it: the list of the head office's own
// items in a chosen order, new items with their starting values, saves that date
// the item and give it a stock code, the quantity left at the head office after
// closed transfers, and clearing the file.

#include "core/Money.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class Dataset;

// The fields under the stock grid's 14 columns, in column order. The list can be
// ordered by these fields only.
const QStringList &StockSortFields();

// The order the stock screen starts with.
inline const QString kDefaultStockSort = QStringLiteral("Description");

// The sort clause after a click on the title of grid column `column` (0 to 13):
// the column's field, or the field followed by " DESC" when the clause was
// exactly the bare field. A column outside the grid leaves the clause as it is.
QString StockSortAfterTitleClick(const QString &current, int column);

// The list statement: every column of the head office's items (BranchNo null),
// ordered by the clause. A clause that is not one of StockSortFields, optionally
// followed by " DESC", is refused with MostrelError: no outside text reaches SQL.
QString StockListSql(const QString &sortClause);

// (Re)loads the list in the given order and stays on the item that was current
// (the first item when it is gone). A pending change is posted first, as leaving a
// row does; a refused post raises DatabaseError and leaves the list as it was.
void LoadStockList(Dataset &stock, const QString &sortClause);

// Starts a new item at the end of the list with the starting values: both dates
// today, Qty 0, AlertQty 1, CostPrice 0, SalesPrice 0, LMStockNo empty,
// NonStockItem "False", Changed "N"; every other column stays null.
void AppendStockItem(Dataset &stock, int todayCode);

// Saves a pending insert or edit: DateChanged today, post, re-read the list, and a
// stock code for an item that has none. False when nothing was pending. A post the
// database refuses raises DatabaseError with the dataset still in Edit or Insert.
bool SaveStockItem(Dataset &stock, int todayCode);

// Gives the current item its stock code (StockCodeFor) when its LMStockNo is
// empty, and posts it; true when a code was given. An item's code is never replaced.
bool AssignMissingStockCode(Dataset &stock);

// The item's total quantity on closed stock transfers; 0 when it has none.
Money ClosedTransferQty(const QSqlDatabase &db, qlonglong stockNr);
// "HQ Qty Left" as shown: the quantity less the transferred total, with no
// decimals (halves away from zero).
QString HQQtyLeftText(Money qty, Money transferred);

// "Clear all HQ Stock": deletes the head office's own items; branch copies stay.
int DeleteHQStock(const QSqlDatabase &db);
// "Clear All Stock": deletes every item, branch copies included.
int DeleteAllStock(const QSqlDatabase &db);
