/*
 * Lists the invoices of a day or a period with their value split into VAT and the amount without
 * it. The public functions pick a kind, a title and a filter; Build turns them into one query,
 * reads the rows and keeps the running sums. The kind decides which price column is used, whether
 * VAT is added to the lines' value or taken out of it, and whether paid and owed are filled in.
 */
#include "cashup/InvoiceLists.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/Money.h"
#include "pos/DocumentCodes.h"

#include <QSqlQuery>

#include <cstdlib>

namespace {

// A decimal the server computed (more places than cents), exactly as written.
long double Decimal(const QVariant &v)
{
    // SUM over no rows is NULL in SQL, so an invoice without lines or a lay-buy without payments
    // counts as 0.
    if (v.isNull())
        return 0;
    return std::strtold(v.toString().toLatin1().constData(), nullptr);
}

InvoiceList Build(const QSqlDatabase &db, InvoiceListKind kind, const QString &title, const QString &where,
                  const QVariantList &values, const QString &order)
{
    // The lines' value: Price (CostPrice for purchases) x Qty to two places by the
    // server, less the discount; lay-buys also what was paid on them.
    const QString price = kind == InvoiceListKind::Purchases ? QStringLiteral("CostPrice") : QStringLiteral("Price");
    // Lines join on the invoice's Nr, payments on its InvNo. Price 10.00 x 3 with a discount of 10
    // gives 30.00 - 3.00 = 27.00; the discount part is not rounded, so the sum can have more than
    // two decimals. The filter text goes into the SQL as it stands, so variable input belongs in
    // values, bound to the ? marks.
    const QString sql = QStringLiteral(
        "SELECT i.BranchNo, i.InvNo, i.InvDate, i.InvBy, i.ClientName, i.RefNo, "
        "(SELECT SUM(ROUND(%1 * Qty, 2) - ROUND(%1 * Qty, 2) * Discount / 100) FROM invoiceitem_db WHERE LinkId = i.Nr), "
        "(SELECT SUM(Ammount) FROM trans_db WHERE LinkID = i.InvNo) "
        "FROM invoice_db i WHERE %2 ORDER BY %3").arg(price, where, order);
    QSqlQuery q = RunSql(db, sql, values);
    InvoiceList list;
    list.title = title;
    list.kind = kind;
    while (q.next()) {
        InvoiceListRow r;
        r.branchNo = q.value(0).toInt();
        r.invNo = q.value(1).toLongLong();
        r.invDate = q.value(2).toInt();
        r.invBy = q.value(3).toString();
        r.clientName = q.value(4).toString();
        r.refNo = q.value(5).toString();
        const long double amount = Decimal(q.value(6));
        if (kind == InvoiceListKind::Purchases) {
            // The cost value excludes VAT, so 14 % goes on top: 100.00 becomes 114.00. For 10.55
            // the VAT is 1.477; the row takes it rounded, the sums as it is.
            const long double vat = amount * 14 / 100;
            r.excl = amount;
            r.vat = RoundToPlaces(-2, vat);
            r.incl = amount + r.vat;
            list.sumIncl += amount + vat;
            list.sumVat += vat;
            list.sumExcl += amount;
        } else {
            // The selling value includes VAT, so it is taken out: 114.00 splits into 14.00 VAT and
            // 100.00 without it.
            const long double vat = amount * 14 / 114;
            r.excl = amount - vat;
            r.vat = vat;
            r.incl = amount;
            list.sumIncl += amount;
            list.sumVat += vat;
            list.sumExcl += amount - vat;
        }
        if (kind == InvoiceListKind::LayBuys) {
            // Other kinds leave both fields unset, although the query fetches the payments for
            // them too.
            r.payed = Decimal(q.value(7));
            r.owed = amount - *r.payed;
        }
        list.rows.push_back(r);
    }
    return list;
}

} // namespace

InvoiceList DailyInvoiceList(const QSqlDatabase &db, const QString &user, int dateCode)
{
    return Build(db, InvoiceListKind::Sales,
                 QStringLiteral("Daily Invoices for: %1 and for Date: %2").arg(user, CodeToText(dateCode)),
                 QStringLiteral("i.InvBy = ? AND i.InvDate = ? AND i.InvClose = ?"), {user, dateCode, DocState::Close},
                 QStringLiteral("i.InvNo"));
}

InvoiceList MonthlyInvoiceList(const QSqlDatabase &db, PeriodInvoiceList which, int fromCode, int toCode)
{
    struct Choice {
        InvoiceListKind kind;
        const char *title;
        QString state;
    };
    // A value not tested here falls through to purchases, so a new member of PeriodInvoiceList
    // needs its own branch.
    const Choice c = which == PeriodInvoiceList::Sales ? Choice{InvoiceListKind::Sales, "Monthly Invoices", DocState::Close}
        : which == PeriodInvoiceList::OpenLayBuys     ? Choice{InvoiceListKind::LayBuys, "Monthly Open Lay Buys", DocState::LaybO}
        : which == PeriodInvoiceList::ClosedLayBuys   ? Choice{InvoiceListKind::LayBuys, "Monthly Closed Lay Buys", DocState::LaybC}
                                                      : Choice{InvoiceListKind::Purchases, "Monthly Purchase Invoices", DocState::PurcC};
    return Build(db, c.kind,
                 QStringLiteral("%1 from: %2 to: %3").arg(QLatin1String(c.title), CodeToText(fromCode), CodeToText(toCode)),
                 QStringLiteral("i.InvDate >= ? AND i.InvDate <= ? AND i.InvClose = ?"), {fromCode, toCode, c.state},
                 QStringLiteral("i.BranchNo, i.InvNo"));
}

QList<GridColumn> InvoiceExportColumns()
{
    return {{QStringLiteral("InvNo"), QStringLiteral("InvNo")},     {QStringLiteral("CUSet"), QStringLiteral("CUSet")},
            {QStringLiteral("InvDate"), QStringLiteral("InvDate")}, {QStringLiteral("InvClose"), QStringLiteral("Invclose")},
            {QStringLiteral("InvTotal"), QStringLiteral("InvTotal")}, {QStringLiteral("InvoiceType"), QStringLiteral("InvoiceType")},
            {QStringLiteral("InvBy"), QStringLiteral("InvBy")},     {QStringLiteral("ShiftSet"), QStringLiteral("ShiftSet")}};
}
