#pragma once
// The three stock reports: the stock list (every item of the head office or of
// one branch, with the head office's quantity left after closed transfers), the
// out-of-stock list (items below their re-order level) and the average sales per
// month of the head office's items over a period.

#include "core/Money.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// Which items a list shows.
struct StockListFilter {
    bool local = true;        // "Local Stock list": the head office's own items
    qlonglong branchNr = 0;   // otherwise the copies held for this branch
    bool excludeZero = true;  // "Exclude zero stock items": leave out Qty exactly 0
};

struct StockListRow {
    qlonglong nr = 0;
    QString lmStockNo;
    QString description;
    QString barcode;
    Money qty;
    QString hqQtyLeft; // the head office's items on the stock list only; otherwise empty
};

// "Stock List": ordered by LMStockNo.
QList<StockListRow> LoadStockList(const QSqlDatabase &db, const StockListFilter &filter);
// "Out of Stock List": stock items (not non-stock items) whose Qty is below their
// AlertQty, in stock-number order.
QList<StockListRow> LoadOutOfStockList(const QSqlDatabase &db, const StockListFilter &filter);

// A branch for the branch chooser.
struct BranchChoice {
    qlonglong nr = 0;
    QString name;
};
QList<BranchChoice> LoadBranchChoices(const QSqlDatabase &db);

// Whole months in the period, a month counted as 30.4375 days and the period
// running to the end of its last day, the fraction dropped: a month of 31 days is
// 1, February 0, 1 January to 31 March 2. A period that ends before it begins is 0.
int MonthsInPeriod(const QDate &from, const QDate &to);

struct AverageSalesRow {
    qlonglong nr = 0;
    QString lmStockNo;
    QString description;
    Money sold;   // on closed sales and completed lay-buys of the period, all branches
    Money qty;
    Money costPrice;
};

// Every head-office item ordered by LMStockNo, each with the quantity sold under
// its code on documents in state "Close" or "LaybC" dated in the period (date
// codes, both days included).
QList<AverageSalesRow> LoadAverageSales(const QSqlDatabase &db, int fromCode, int toCode);

// A number as the general format shows it: up to 15 significant digits, no
// trailing zeros ("2.5", "3.33333333333333", "7").
QString GeneralNumberText(double value);
// The average as printed: the sold quantity divided by the months when there is at
// least one month, otherwise the sold quantity itself.
QString AverageSalesText(Money sold, int months);
// The latest cost as printed: the cost price with 14 % added, to the cent (halves
// away from zero), with two decimals.
QString LatestCostText(Money costPrice);
