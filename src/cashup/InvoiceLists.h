#pragma once
// The invoice lists: sales, open and closed lay-buys and closed purchase
// invoices of a day or a period, each with its total excluding and including a
// fixed 14 % VAT, and for lay-buys what was paid and what is owed.

#include "core/DatasetModel.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

enum class InvoiceListKind { Sales, LayBuys, Purchases };

struct InvoiceListRow {
    int branchNo = 0;
    qlonglong invNo = 0;
    int invDate = 0;
    QString invBy;
    QString clientName;
    QString refNo;
    long double excl = 0;
    long double vat = 0;
    long double incl = 0;
    std::optional<long double> payed; // lay-buys only
    std::optional<long double> owed;
};

struct InvoiceList {
    QString title;
    InvoiceListKind kind = InvoiceListKind::Sales;
    std::vector<InvoiceListRow> rows;
    // The summary's running sums (purchases add their VAT unrounded).
    long double sumExcl = 0;
    long double sumVat = 0;
    long double sumIncl = 0;
};

// "Print List" of the day: the user's closed sales of that day.
InvoiceList DailyInvoiceList(const QSqlDatabase &db, const QString &user, int dateCode);

enum class PeriodInvoiceList { Sales, OpenLayBuys, ClosedLayBuys, Purchases };
InvoiceList MonthlyInvoiceList(const QSqlDatabase &db, PeriodInvoiceList which, int fromCode, int toCode);

// The columns of the invoice export list (InvoiceExportQuery), titled as the file has them.
QList<GridColumn> InvoiceExportColumns();
