/*
 * Sets up a branch and its head office in two test schemas, fills them with rows and hands out the
 * site and link that an exchange run takes. A test adds its rows, starts a run with site() and
 * link(), then reads either database back through text() and count(). The run works on the
 * fixture's own branch connection, while the link opens a second one to the head office under a
 * name of its own.
 */
#include "ExchangeFixture.h"

#include "branches/SendToHq.h"
#include "core/Database.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

// The schemas are declared before the connections in the header, so both exist when open() is
// called on them; that order must stay.
ExchangeFixture::ExchangeFixture(const QString &hqHost)
    : branchSchema(), hqSchema(hqHost.isEmpty() ? TestServers::get().hqHost : hqHost), branch(branchSchema.open()), hq(hqSchema.open())
{
    RunSql(hq, QStringLiteral("INSERT INTO branch_db (`Nr`, `Name`, `StartInvNo`, `Created`) VALUES (?, 'Branch Three', 1, ?)"),
           {kBranch, kToday});
}

// Each sale takes 1.00 of the one item, so the head office's copy stands at 100 less the sales
// sent: with 5 documents and 2 sent before the refusal it reads 98.00, then 95.00 after the second
// run. sentBefore must be at least 1, as MAX over no rows is NULL and makes the whole CONCAT NULL.
void ExchangeFixture::expectRefusedDocumentStopsTheRun(int documents, int refused, int sentBefore)
{
    addItem(branch, QStringLiteral("A1"), QStringLiteral("50.00"));
    const qlonglong copy = addItem(hq, QStringLiteral("A1"), QStringLiteral("100.00"), kBranch);
    for (int i = 1; i <= documents; ++i)
        addLine(addDocument(i, QStringLiteral("Close"), QStringLiteral("1.00")), QStringLiteral("A1"), QStringLiteral("1.00"),
                QStringLiteral("1.00"));
    RunSql(hq, QStringLiteral("CREATE TRIGGER refuse_one BEFORE INSERT ON invoice_db FOR EACH ROW "
                              "IF NEW.InvNo = %1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused here'; END IF").arg(refused));
    const auto send = [this](ScriptedPrompt &prompt) {
        prompt.answer(true);
        HqLink l = link();
        return SendToHeadOffice(site(), l, prompt);
    };
    ScriptedPrompt prompt;
    EXPECT_EQ(send(prompt).documents, sentBefore);
    EXPECT_TRUE(prompt.told.contains(QStringLiteral("Inv no: %1 Rerun 'Send to hq' later or call support").arg(refused)));
    EXPECT_EQ(prompt.errors.size(), 1);
    EXPECT_TRUE(prompt.errors.join(QString()).contains(QStringLiteral("refused here")));
    // A count equal to the highest number, such as "2 2", means sales 1 and 2 arrived with no gap.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', MAX(InvNo)) FROM invoice_db")), QStringLiteral("%1 %1").arg(sentBefore));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")), sentBefore);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {copy}), QStringLiteral("%1.00").arg(100 - sentBefore));
    EXPECT_EQ(text(branch, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', MAX(InvNo)) FROM invoice_db WHERE SyncHQ IS NOT NULL")),
              QStringLiteral("%1 %1").arg(sentBefore));

    RunSql(hq, QStringLiteral("DROP TRIGGER refuse_one"));
    ScriptedPrompt again;
    EXPECT_EQ(send(again).documents, documents - sentBefore);
    EXPECT_TRUE(again.errors.isEmpty());
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(DISTINCT SourceNr) FROM invoice_db")), documents);
    // A sale sent twice would raise this count but not the distinct one above.
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db")), documents);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")), documents);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {copy}), QStringLiteral("%1.00").arg(100 - documents));
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NULL")), 0);
}

ExchangeSite ExchangeFixture::site(int branchNo) const
{
    ExchangeSite s;
    s.local = branch;
    s.rights = 5;
    s.branchNo = QString::number(branchNo);
    s.hqAddress = hqSchema.host();
    s.layBuys = true;
    s.today = kToday;
    return s;
}

// The functions keep a pointer to the fixture, so it must outlive the link. replies is read at
// each ping, so a test may change it after making the link. opened goes up before the connection
// is tried, so a failed try counts too.
HqLink ExchangeFixture::link(const QString &connectionName)
{
    HqLink l;
    l.ping = [this](const QList<HqAddress> &addresses) {
        QList<AddressPing> pings;
        for (const HqAddress &a : addresses)
            pings << AddressPing{a.entry, replies, true};
        return pings;
    };
    l.open = [this, connectionName](const HqAddress &a) {
        ++opened;
        return ConnectAdmin(connectionName, a.host, hqSchema.name(), a.port, SessionKind::Exchange);
    };
    l.close = [connectionName] { CloseDatabase(connectionName); };
    return l;
}

// Without branchNo the column stays NULL, which marks the head office's own item; with a number
// the row is that branch's copy.
qlonglong ExchangeFixture::addItem(const QSqlDatabase &db, const QString &code, const QString &qty, const QVariant &branchNo,
                                  const QString &description)
{
    return RunSql(db, QStringLiteral("INSERT INTO stock_db (`Description`, `LMStockNo`, `Qty`, `StartingQty`, `CostPrice`, `SalesPrice`, "
                                     "`Barcode`, `BranchNo`, `NonStockItem`) VALUES (?, ?, ?, ?, '10.00', '19.99', ?, ?, 'False')"),
                  {description.isEmpty() ? QStringLiteral("Item ") + code : description, code, qty, qty,
                   QStringLiteral("B") + code, branchNo})
        .lastInsertId().toLongLong();
}

// Returns the row number, which addLine() takes as its link; addPayment() links by invNo instead.
qlonglong ExchangeFixture::addDocument(int invNo, const QString &state, const QString &total, const QVariant &cuSet,
                                      const QVariant &branchNo, const QString &client)
{
    return RunSql(branch, QStringLiteral("INSERT INTO invoice_db (`InvNo`, `InvClose`, `InvTotal`, `AmmTendered`, `CUSet`, `BranchNo`, "
                                         "`ClientName`, `InvDate`, `InvBy`, `InvoiceType`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'mary', 'Cash')"),
                  {invNo, state, total, total, cuSet, branchNo, client, kToday})
        .lastInsertId().toLongLong();
}

// Changes neither the stock nor the document's total, so the caller must pass addDocument() a
// total that suits the lines.
void ExchangeFixture::addLine(qlonglong doc, const QString &code, const QString &qty, const QString &price, const QString &description)
{
    RunSql(branch, QStringLiteral("INSERT INTO invoiceitem_db (`LinkId`, `LMStockNo`, `Qty`, `Price`, `Description`, `Discount`, "
                                  "`CostPrice`) VALUES (?, ?, ?, ?, ?, '0.00', '5.00')"),
           {doc, code, qty, price, description});
}

qlonglong ExchangeFixture::addCashUp(const QString &user, const QString &cash, int totalInvoices)
{
    return RunSql(branch, QStringLiteral("INSERT INTO cashup_db (`Date`, `User`, `RealCashTotal`, `CountCashTotal`, `TotalInvoices`, "
                                         "`TimeStamp`, `CUClosed`) VALUES (?, ?, ?, ?, ?, '10:00:00', 'True')"),
                  {kToday, user, cash, cash, totalInvoices})
        .lastInsertId().toLongLong();
}

qlonglong ExchangeFixture::addPayment(int invNo, const QString &amount)
{
    return RunSql(branch, QStringLiteral("INSERT INTO trans_db (`Description`, `Ammount`, `Date`, `LinkID`, `PaymentType`, `PaymentBy`, "
                                         "`BranchNo`) VALUES ('Payment', ?, ?, ?, 'Cash', 'mary', ?)"),
                  {amount, kToday, invNo, kBranch})
        .lastInsertId().toLongLong();
}

// A NULL comes back as empty text here and as 0 from count(), so a test that must tell NULL apart
// has to ask for it in the SQL.
QString ExchangeFixture::text(const QSqlDatabase &db, const QString &sql, const QVariantList &values) const
{
    return SqlValue(db, sql, values).toString();
}

int ExchangeFixture::count(const QSqlDatabase &db, const QString &sql, const QVariantList &values) const
{
    return SqlValue(db, sql, values).toInt();
}
