#pragma once
// The stock reports on paper: the stock list and the out-of-stock list (A4, a
// title on the first page, the column headings on every page) and the average
// sales per month (the shop's heading lines, six columns, 62 rows a page).

#include "stock/StockReports.h"

#include <QStringList>

class PrintTarget;

// "Stock List for 2024/03/15" or "Out of stock List for 2024/03/15".
QString StockListTitle(bool outOfStock, const QString &dateText);

// Raises PrintError.
void PrintStockList(PrintTarget &target, const QList<StockListRow> &rows, bool outOfStock, const QString &dateText);

// clientLines: the lines of "client.txt". Raises PrintError.
void PrintAverageSales(PrintTarget &target, const QList<AverageSalesRow> &rows, int months,
                       const QStringList &clientLines);

inline constexpr int kAverageSalesRowsPerPage = 62;
