/*
 * Sets up a till database and ledger books that agree with each other, fills them with sales and
 * payments, runs the end of shift and reads the result back. Rows go in through addSale and
 * addPayment; endOfShift then selects what is unposted and posts it through the shared TLMData,
 * settings and prompt. The checks read the book files again on each call, so they must come after
 * the run they judge.
 */
#include "cashup/ShiftFixture.h"

#include "cashup/CashUp.h"
#include "core/Database.h"
#include "core/SettingsKeys.h"
#include "ledger/tools/LedgerBooks.h"

#include <gtest/gtest.h>

ShiftFixture::ShiftFixture()
{
    s.connect();
    s.loginAs(5);
    IniFile &ini = s.settings();
    ini.writeString(Keys::LMPath, books.path());
    ini.writeString(Keys::LMCashDebNo, QStringLiteral("CASH01"));
    ini.writeString(Keys::LMBankNo, QStringLiteral("6"));
    ini.writeString(Keys::LMTaxId, QStringLiteral("7"));
    ini.writeString(Keys::LMBatchTypeId, QStringLiteral("3"));
    ini.writeString(Keys::LMLayBuyCredAccNo, QStringLiteral("15"));
    ini.writeString(Keys::LMLayBuyDebAccNo, QStringLiteral("12"));
    ini.writeString(Keys::LMDebCntrlAccID, QStringLiteral("4"));
    ini.writeString(Keys::LMCrdCntrlAccID, QStringLiteral("5"));
    ini.writeBool(Keys::LayBuyEnable, true);
    // Built after the settings are written, because it is constructed from them.
    lm = std::make_unique<TLMData>(ini);
    run(QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, BranchNo, SalesPrice, Qty, NonStockItem) VALUES "
                       "('Kettle', 'KET200', 0, 100.00, 5, 'False')"));
}

QSqlQuery ShiftFixture::run(const QString &sql, const QVariantList &v)
{
    return RunSql(db(), sql, v);
}

QVariant ShiftFixture::value(const QString &sql, const QVariantList &v)
{
    return SqlValue(db(), sql, v);
}

qlonglong ShiftFixture::addSale(const NewSale &sale)
{
    run(QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvDate, InvBy, InvClose, InvoiceType, InvTotal, AmmTendered, "
                       "Premium, GLDebNo, ClientName, ClientAdr1, ClientTelC, RefNo, ShiftSet) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'Cash', '1 Main Road', '082 555 0199', 'R-1', ?)"),
        {sale.invNo, sale.branch, sale.date, sale.by, sale.state, sale.type, sale.total, sale.tendered, sale.premium,
         sale.debtor, sale.shiftSet.isNull() ? QVariant() : QVariant(sale.shiftSet)});
    // Read before the item inserts below: LAST_INSERT_ID() belongs to the connection, and a later
    // insert that generates a key replaces it.
    const qlonglong nr = value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    std::vector<NewSale::Line> lines = sale.lines;
    // The default line is one item priced at the sale's total, so 1 x 100.00 matches a total of
    // 100.00; noLines keeps the invoice empty.
    if (lines.empty() && !sale.noLines)
        lines.push_back({QStringLiteral("KET200"), QStringLiteral("1"), sale.total, QStringLiteral("0"), QStringLiteral("Kettle")});
    for (const NewSale::Line &l : lines)
        run(QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Description, Qty, Price, Discount, LMStockNo) "
                           "VALUES (?, 1, ?, ?, ?, ?, ?)"),
            {nr, l.description, l.qty, l.price, l.discount, l.code});
    return nr;
}

// LinkID takes the invoice number, not the row number that invoiceitem_db links by. ShiftSet is
// not given, which leaves the payment unposted.
qlonglong ShiftFixture::addPayment(qlonglong invNo, const QString &amount, int date, const QString &by, const QString &type)
{
    run(QStringLiteral("INSERT INTO trans_db (Description, Ammount, `Date`, LinkID, PaymentType, PaymentBy, BranchNo) "
                       "VALUES ('Payment', ?, ?, ?, ?, ?, 0)"),
        {amount, date, invNo, type, by});
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

ShiftSelection ShiftFixture::everything()
{
    return {ShiftInvoices(db(), std::nullopt, std::nullopt), ShiftPayments(db(), std::nullopt)};
}

void ShiftFixture::endOfShift(const ShiftOptions &options, const QString &errorsFile)
{
    // Scripted before the posting starts, so the answer is ready when the run needs it.
    s.prompt.chooseFile(errorsFile);
    PostShiftToLedger(sources(), everything(), options);
}

// Period 0 carries the account's sum over the periods: 150 in period 1 and 20 in period 2 read as
// 170. Without a matching row the result is 0.
double ShiftFixture::total(int account, int period) const
{
    const PxTable t = table("Totals.DB");
    double sum = 0;
    for (size_t r = 0; r < t.values.size(); ++r)
        if (t.value(int(r), QStringLiteral("WAccountID")).toInt() == account && t.value(int(r), QStringLiteral("WPeriodID")).toInt() == period
            && t.value(int(r), QStringLiteral("BActual")).toBool())
            sum += t.value(int(r), QStringLiteral("FAmount")).toDouble();
    return sum;
}

// A receipt of -100 and its balancing line of 100 give 0. A batch without lines has no entry.
std::map<int, double> ShiftFixture::batchSums() const
{
    const PxTable t = table("TransAct.DB");
    std::map<int, double> sums;
    for (size_t r = 0; r < t.values.size(); ++r)
        sums[t.value(int(r), QStringLiteral("WBatchID")).toInt()] += t.value(int(r), QStringLiteral("FAmount")).toDouble();
    return sums;
}

void ShiftFixture::expectTablesWhole() const
{
    for (const QString &file : LedgerBooks::Files()) {
        if (!file.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive))
            continue;
        const PxTable t = ReadWithPxlib(books.file(file));
        EXPECT_TRUE(t.error.isEmpty() && t.warnings.isEmpty()) << file.toStdString() << ": " << t.error.toStdString() << t.warnings.toStdString();
    }
}
