/*
 * Reads one sales document from three tables into a plain structure and works out printed figures
 * from it. The header is read first, because its number and branch select the payment rows.
 * Afterwards the structure has no tie to the database, and total and paid are added up again from
 * its lists on each call.
 */
#include "PrintDocument.h"

#include "pos/DocumentCodes.h"

#include "core/Database.h"
#include "core/Errors.h"

#include <QSqlQuery>

long double PrintDocument::total() const
{
    // Nothing is rounded per line: 3 at 19.99 less 10 percent adds 59.97 - 5.997 = 53.973. A
    // document without lines gives 0.
    long double t = 0;
    for (const PrintLine &l : lines) {
        const long double amount = l.price.times(l.qty);
        t += amount - amount * l.discount.toLongDouble() / 100.0L;
    }
    return t;
}

Money PrintDocument::paid() const
{
    Money p;
    for (const PrintPayment &pay : payments)
        p += pay.amount;
    return p;
}

QString PrintDocument::numberText() const
{
    // Branch 2 and number 145 give "2 / 145".
    return QStringLiteral("%1 / %2").arg(branchNo).arg(invNo);
}

bool PrintDocument::isLayBuy() const
{
    return invoiceType == PayCode::LayBuy;
}

PrintDocument LoadPrintDocument(const QSqlDatabase &db, qlonglong documentNr)
{
    QSqlQuery head = RunSql(db, QStringLiteral(
        "SELECT Nr, InvNo, BranchNo, InvClose, InvoiceType, InvDate, InvBy, ClientName, ClientVatNo, "
        "ClientAdr1, ClientAdr2, ClientAdr3, ClientPCode, ClientTelW, ClientTelC, GLDebNo, "
        "InvTotal, AmmTendered, Premium FROM invoice_db WHERE Nr = ?"), {documentNr});
    if (!head.next())
        throw DatabaseError(QStringLiteral("The document no longer exists."));
    PrintDocument d;
    // Columns are taken by position, so these assignments must stay in the order of the SELECT
    // list. A column added in the middle of one needs its line at the same place in the other.
    int c = 0;
    d.nr = head.value(c++).toLongLong();
    d.invNo = head.value(c++).toLongLong();
    d.branchNo = head.value(c++).toLongLong();
    d.invClose = head.value(c++).toString();
    d.invoiceType = head.value(c++).toString();
    d.invDate = head.value(c++).toLongLong();
    d.invBy = head.value(c++).toString();
    d.clientName = head.value(c++).toString();
    d.clientVatNo = head.value(c++).toString();
    d.clientAdr1 = head.value(c++).toString();
    d.clientAdr2 = head.value(c++).toString();
    d.clientAdr3 = head.value(c++).toString();
    d.clientPCode = head.value(c++).toString();
    d.clientTelW = head.value(c++).toString();
    d.clientTelC = head.value(c++).toString();
    d.glDebNo = head.value(c++).toString();
    d.invTotal = Money::fromVariant(head.value(c++));
    d.ammTendered = Money::fromVariant(head.value(c++));
    d.premium = Money::fromVariant(head.value(c++));

    // Lines link to the document's key Nr, which exists before a number is assigned, so an
    // unnumbered document still gets its lines.
    QSqlQuery lines = RunSql(db, QStringLiteral(
        "SELECT Description, LMStockNo, ModelNo, Comment, Qty, Price, Discount, CostPrice "
        "FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr"), {documentNr});
    while (lines.next()) {
        PrintLine l;
        l.description = lines.value(0).toString();
        l.lmStockNo = lines.value(1).toString();
        l.modelNo = lines.value(2).toString();
        l.comment = lines.value(3).toString();
        l.qty = Money::fromVariant(lines.value(4));
        l.price = Money::fromVariant(lines.value(5));
        l.discount = Money::fromVariant(lines.value(6));
        l.costPrice = Money::fromVariant(lines.value(7));
        d.lines.append(l);
    }

    // Payments refer to the document's number; at the head office numbers repeat
    // across branches, so the branch must match too. An unnumbered document has none.
    if (d.invNo != 0) {
        // A header without a branch reads as 0 above, and COALESCE turns a payment's missing
        // branch into 0 as well, so the two still match; a plain comparison with NULL would drop
        // those rows.
        QSqlQuery pays = RunSql(db, QStringLiteral(
            "SELECT Nr, Description, Date, Ammount FROM trans_db "
            "WHERE LinkID = ? AND COALESCE(BranchNo, 0) = ? ORDER BY Nr"), {d.invNo, d.branchNo});
        while (pays.next()) {
            PrintPayment p;
            p.nr = pays.value(0).toLongLong();
            p.description = pays.value(1).toString();
            p.date = pays.value(2).toLongLong();
            p.amount = Money::fromVariant(pays.value(3));
            d.payments.append(p);
        }
    }
    return d;
}
