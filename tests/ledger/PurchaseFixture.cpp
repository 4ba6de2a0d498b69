/*
 * Writes purchase invoices and stock items into a till's database, sends them through the purchase
 * posting and reads the outcome back from invoice_db, the error file and the ledger tables. Stock
 * and invoices go in first; the row id returned for an invoice then serves both to post it singly
 * and to look at its fields afterwards. The free function at the end goes past the posting and
 * writes a finished document straight into the ledger tables.
 */
#include "ledger/PurchaseFixture.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/SettingsKeys.h"

#include <QFile>

PurchaseFixture::PurchaseFixture()
{
    IniFile &ini = s.settings();
    ini.writeString(Keys::LMInputTaxId, QStringLiteral("8"));
    ini.writeString(Keys::LMSalesAccountId, QStringLiteral("1"));
    ini.writeString(Keys::LMCostofSalesId, QStringLiteral("2"));
    ini.writeString(Keys::LMStockControlId, QStringLiteral("3"));
    // The till's own copies of the ledger's items.
    run(QStringLiteral("DELETE FROM stock_db"));
    // KET200 has to exist under this code because an invoice added without lines gets one line of
    // it. The table was emptied just before, so each code is there once.
    addStock(QStringLiteral("KET200"), QStringLiteral("Kettle"), QStringLiteral("114.00"), QStringLiteral("108.30"));
    addStock(QStringLiteral("TOA100"), QStringLiteral("Toaster"), QStringLiteral("285.00"), QStringLiteral("273.60"));
}

qlonglong PurchaseFixture::addStock(const QString &code, const QString &description, const QString &salesPrice,
                                    const QString &salesPrice2, const QString &extra)
{
    run(QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, SalesPrice, SalesPrice2, ExtraDescr, Qty, NonStockItem) "
                       "VALUES (?, ?, ?, ?, ?, 0, 'False')"),
        {description, code, salesPrice, salesPrice2, extra});
    // LAST_INSERT_ID belongs to the connection, so it must be read on the same one and before
    // another insert.
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

qlonglong PurchaseFixture::addPurchase(const NewPurchase &p)
{
    // ShiftSet starts empty, which is the state of an unposted invoice; posting fills it with the
    // document's reference. InvTotal stays 0 whatever the lines add up to, so a test must work out
    // its expected total from the lines.
    run(QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvDate, InvBy, InvClose, GLDebNo, ClientName, ClientTelW, ClientTelC, "
                       "ClientAdr1, ClientAdr2, ClientPCode, ClientVatNo, ClientEMail, RefNo, ShiftSet, InvTotal) "
                       "VALUES (?, 0, ?, ?, ?, ?, ?, '011 555 0200', '083 555 0201', '7 Mill Street', 'Industria', '2093', "
                       "'4330111222', 'sales@supplier.example', 'SUP-1', '', 0)"),
        {p.invNo, p.date, p.by, p.state, p.glDebNo, p.supplier});
    // Read before the lines go in, since inserting into another table with an auto-increment key
    // would replace it. Each line is tied to the invoice through this id in LinkId.
    const qlonglong nr = value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    std::vector<NewPurchaseLine> lines = p.lines;
    if (lines.empty())
        lines.push_back({QStringLiteral("KET200")});
    for (const NewPurchaseLine &l : lines)
        run(QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, LMStockNo, Description, Qty, CostPrice, Price, Price2, "
                           "Discount, ModelNo, ExtraDescr, Barcode) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)"),
            {nr, l.stockNo, l.code, l.description, l.qty, l.cost, l.price, l.price2, l.modelNo, l.extra, l.barcode});
    return nr;
}

void PurchaseFixture::postAll(const PurchaseRunOptions &options)
{
    // The answer and the file name are scripted before the run, because the posting asks for them
    // while it is working.
    s.prompt.answer(true);
    s.prompt.chooseFile(errorsFile());
    PostPurchasesToLedger(sources(), 5, options);
}

bool PurchaseFixture::postFromWindow(qlonglong nr)
{
    // The row must exist, as its values are read straight away. A null branch counts as 0, so
    // invoice 7 without a branch is passed on as P07.
    QSqlQuery q = run(QStringLiteral("SELECT InvNo, IFNULL(BranchNo, 0), InvDate FROM invoice_db WHERE Nr = ?"), {nr});
    q.next();
    return PostClosedPurchase(sources(), nr, QStringLiteral("P%1%2").arg(q.value(1).toInt()).arg(q.value(0).toLongLong()),
                              CodeToDate(q.value(2).toInt()));
}

QStringList PurchaseFixture::errorList() const
{
    QFile f(errorsFile());
    // A file that was never written gives the same empty list as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString PurchaseFixture::purchaseField(qlonglong nr, const QString &field)
{
    // A column name cannot be bound as a parameter, so it is quoted into the text, while the row
    // id is bound. NULL and an empty string both compare equal to an empty QString.
    return value(QStringLiteral("SELECT %1 FROM invoice_db WHERE Nr = ?").arg(QuoteIdentifier(field)), {nr}).toString();
}

std::vector<int> PurchaseFixture::rowsWhere(const PxTable &t, const QString &field, const QVariant &v) const
{
    std::vector<int> out;
    for (size_t r = 0; r < t.values.size(); ++r)
        if (t.value(int(r), field) == v)
            out.push_back(int(r));
    return out;
}

QString PurchaseFixture::message(int id) const
{
    const PxTable m = table("message.DB");
    const std::vector<int> r = rowsWhere(m, QStringLiteral("WMessageID"), qlonglong(id));
    // Zero or several matches return a text such as <2 rows>, so a failed comparison shows the
    // count instead of a wrong description.
    return r.size() == 1 ? m.value(r[0], QStringLiteral("SDescription")).toString() : QStringLiteral("<%1 rows>").arg(r.size());
}

void WriteLedgerPurchase(TLMData &lm, int doc, const QString &docNo, const QDate &date, int account,
                         const std::vector<std::tuple<int, double, double, double>> &lines) // item, qty, cost, discount
{
    lm.OpenLedgerConnection();
    for (ParadoxTable *t : {&lm.tblDocHeader, &lm.tblDocLine, &lm.tblMessage})
        t->open();
    lm.tblDocHeader.append();
    lm.tblDocHeader.setValue(QStringLiteral("WDocID"), doc);
    lm.tblDocHeader.setValue(QStringLiteral("SDocNo"), docNo);
    lm.tblDocHeader.setValue(QStringLiteral("WTypeID"), 12);
    lm.tblDocHeader.setValue(QStringLiteral("DDate"), date);
    lm.tblDocHeader.setValue(QStringLiteral("WAccountID"), account);
    lm.tblDocHeader.setValue(QStringLiteral("WUserID"), 3); // john
    lm.tblDocHeader.setValue(QStringLiteral("SReference"), QStringLiteral("INV-%1").arg(doc));
    lm.tblDocHeader.post();
    int n = 1;
    for (const auto &[item, qty, cost, discount] : lines) {
        lm.tblMessage.append();
        lm.tblMessage.setValue(QStringLiteral("WMessageID"), 900 + doc * 10 + n);
        lm.tblMessage.setValue(QStringLiteral("SDescription"), QStringLiteral("Bought %1.%2").arg(doc).arg(n));
        lm.tblMessage.post();
        lm.tblDocLine.append();
        lm.tblDocLine.setValue(QStringLiteral("WDocID"), doc);
        lm.tblDocLine.setValue(QStringLiteral("WDocLineID"), n);
        lm.tblDocLine.setValue(QStringLiteral("WStockID"), item);
        lm.tblDocLine.setValue(QStringLiteral("WLineTypeID"), 90);
        lm.tblDocLine.setValue(QStringLiteral("WDescriptionID"), 900 + doc * 10 + n);
        lm.tblDocLine.setValue(QStringLiteral("FQtyShipped"), qty);
        // The unit cost of a purchase line is kept in the selling price field.
        lm.tblDocLine.setValue(QStringLiteral("FSellingPrice"), cost);
        lm.tblDocLine.setValue(QStringLiteral("FItemDiscount"), discount);
        lm.tblDocLine.post();
        ++n;
    }
    lm.CloseLedgerConnection();
}
