/*
 * Wires the point of sale's shared datasets to their tables, calculated columns and write guards,
 * and answers what the logged-in user may do. The constructor binds every dataset to the
 * connection name before a connection exists; openConnection comes later, and closeConnection
 * closes the datasets ahead of the connection. The purchase cost columns run through integer
 * helpers so that no floating-point rounding gets in. Rights are read from the row User_db stands
 * on, and both Admit and the default write rights depend on that row.
 */
#include "DataFrm2.h"

#include "Database.h"
#include "DocumentWrites.h"
#include "Errors.h"
#include "Money.h"
#include "Rights.h"

#include <QSqlQuery>

namespace {

// Fixed-point money with four decimals, as the purchase cost columns compute.
qint64 roundHalfEven(qint64 numerator, qint64 denominator)
{
    // The denominator must be positive. Division cuts toward zero, so q moves one step away from
    // zero when the rest is over half, or exactly half and q is odd: 250/100 stays 2, 350/100
    // becomes 4, -350/100 becomes -4.
    qint64 q = numerator / denominator;
    const qint64 r = numerator % denominator;
    const qint64 twice = 2 * (r < 0 ? -r : r);
    if (twice > denominator || (twice == denominator && (q % 2 != 0)))
        q += (numerator < 0) ? -1 : 1;
    return q;
}

// The sign is written apart from the digits because the whole part of a small negative amount is
// 0: -5 gives "-0.0005".
QString fourDecimals(qint64 tenThousandths)
{
    const qint64 a = tenThousandths < 0 ? -tenThousandths : tenThousandths;
    return QStringLiteral("%1%2.%3")
        .arg(tenThousandths < 0 ? QStringLiteral("-") : QString())
        .arg(a / 10000)
        .arg(a % 10000, 4, 10, QLatin1Char('0'));
}

// Cents times a percentage are already ten-thousandths, so nothing is rounded here: with a VAT of
// 15 percent, 1.00 is 100 x 115 = 11500, or 1.1500.
qint64 costInclUnits(Money costPrice)
{
    return costPrice.cents() * (100 + kVatPercent); // cents with VAT, in ten-thousandths
}

} // namespace

QString CostInclText(Money costPrice)
{
    return fourDecimals(costInclUnits(costPrice));
}

// Qty counts in hundredths like money, so the product is rounded only once, at the end. With a VAT
// of 15 percent, a cost of 0.01 and a quantity of 0.50 give 115 x 50 = 5750 millionths, a tie at
// 57.5 that goes to the even 58, or 0.0058.
QString TotalCostText(Money costPrice, Money qty)
{
    // ten-thousandths x cents = millionths; back to ten-thousandths
    return fourDecimals(roundHalfEven(costInclUnits(costPrice) * qty.cents(), 100));
}

TDataForm2::TDataForm2(QObject *parent) : QObject(parent)
{
    defineDatasets();
    guardDocuments();
}

void TDataForm2::guardDocuments()
{
    // Every post and delete of a document or a line checks the document's stored
    // state first, whichever screen writes it.
    const auto rights = [this] { return writeRights(); };
    // The boolean is false for a document's header and true for its lines; purchase and GRN lines
    // are rows of invoiceitem_db and so fall under the invoice.
    GuardDocumentWrites(InvoiceTable, DocumentTable::Invoice, false, rights);
    GuardDocumentWrites(InvoiceItemTable, DocumentTable::Invoice, true, rights);
    GuardDocumentWrites(PurchaseItemTable, DocumentTable::Invoice, true, rights);
    GuardDocumentWrites(GRNTable, DocumentTable::Invoice, true, rights);
    GuardDocumentWrites(StockTrnsferTable, DocumentTable::Transfer, false, rights);
    GuardDocumentWrites(StocktrnsferItemTable, DocumentTable::Transfer, true, rights);
}

WriteRights TDataForm2::writeRights() const
{
    // A screen's own rule takes over completely. Otherwise both rights stand or fall together with
    // level 5, and with nobody logged in UserRights gives 0, so both are false.
    if (m_writeRights)
        return m_writeRights();
    const bool administrator = UserRights() >= 5;
    return {administrator, administrator};
}

TDataForm2::~TDataForm2()
{
    closeConnection();
}

void TDataForm2::openSettings(const QString &path)
{
    // The new file object is built before the old one is released, so if building it throws, the
    // earlier settings stay in use.
    m_settings = std::make_unique<IniFile>(path);
    SettingsFile = m_settings.get();
}

void TDataForm2::closeSettings()
{
    SettingsFile = nullptr;
    m_settings.reset();
}

IniFile &TDataForm2::settings() const
{
    if (!SettingsFile)
        throw MostrelError(QStringLiteral("The settings file is not open."));
    return *SettingsFile;
}

QList<Dataset *> TDataForm2::datasets()
{
    // Each master stands before its details, and cancelPendingEdits relies on this by walking the
    // list backwards. A dataset added here also needs a place in closeConnection's own list.
    return {&User_db, &GlobalTable, &InvoiceTable, &InvoiceItemTable, &PurchaseItemTable, &GRNTable,
            &StockTable, &StockQuery, &CashUpTable, &BranchTable, &StockTrnsferTable,
            &StocktrnsferItemTable, &TransQuery, &NotesQuery, &InvoiceExportQuery, &Query1, &Query2,
            &Query3, &Query4};
}

void TDataForm2::cancelPendingEdits()
{
    // Details first: giving up a master's new row moves its details.
    const QList<Dataset *> all = datasets();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if ((*it)->state() == Dataset::State::Edit || (*it)->state() == Dataset::State::Insert)
            (*it)->cancel();
}

void TDataForm2::defineDatasets()
{
    for (Dataset *ds : datasets())
        ds->setDatabase(kConnectionName);

    User_db.setTable(QStringLiteral("user_db"), QStringLiteral("Nr"));
    GlobalTable.setTable(QStringLiteral("global_db"));
    InvoiceTable.setSql(QStringLiteral("select * from invoice_db"));
    InvoiceItemTable.setTable(QStringLiteral("invoiceitem_db"), QStringLiteral("LinkId"));
    InvoiceItemTable.setMasterLink(&InvoiceTable, QStringLiteral("LinkId"));
    PurchaseItemTable.setTable(QStringLiteral("invoiceitem_db"), QStringLiteral("LinkId"));
    PurchaseItemTable.setMasterLink(&InvoiceTable, QStringLiteral("LinkId"));
    GRNTable.setSql(QStringLiteral("select Nr, LMStockNo, Description, Qty, Price2, CostPrice from invoiceitem_db"));
    StockTable.setSql(QStringLiteral("select * from stock_db"));
    StockQuery.setSql(QStringLiteral("select * from stock_db"));
    CashUpTable.setTable(QStringLiteral("cashup_db"));
    BranchTable.setTable(QStringLiteral("branch_db"));
    StockTrnsferTable.setSql(QStringLiteral("select * from stocktrnsfer_db"));
    StocktrnsferItemTable.setTable(QStringLiteral("stocktrnsferitem_db"), QStringLiteral("LinkID"));
    StocktrnsferItemTable.setMasterLink(&StockTrnsferTable, QStringLiteral("LinkID"));
    TransQuery.setSql(QStringLiteral("select * from trans_db"));
    NotesQuery.setSql(QStringLiteral("select * from notes_db"));

    // The line amount before discount, and the line's place in the grid.
    InvoiceItemTable.addCalculatedField(QStringLiteral("SellingPrice"), FieldDef::Kind::Decimal, [](const RowAccess &r) {
        return QVariant(Money::rounded(r.money(QStringLiteral("Qty")).times(r.money(QStringLiteral("Price")))).toString());
    });
    InvoiceItemTable.addCalculatedField(QStringLiteral("DBGLineNo"), FieldDef::Kind::Integer, [](const RowAccess &r) {
        return QVariant(static_cast<qlonglong>(r.isInserting() ? 1 : r.position()));
    });

    // Builds one difference column, real minus counted: 100.00 against 95.00 counted gives 5.00.
    // Only the pointers to the names are kept, so callers must pass string literals, which outlive
    // the dataset.
    const auto diff = [](const char *real, const char *counted) {
        return [real, counted](const RowAccess &r) {
            return QVariant((r.money(QString::fromLatin1(real)) - r.money(QString::fromLatin1(counted))).toString());
        };
    };
    CashUpTable.addCalculatedField(QStringLiteral("CashDiff"), FieldDef::Kind::Decimal, diff("RealCashTotal", "CountCashTotal"));
    CashUpTable.addCalculatedField(QStringLiteral("ChequesDiff"), FieldDef::Kind::Decimal, diff("RealChequesTotal", "CountChequesTotal"));
    CashUpTable.addCalculatedField(QStringLiteral("CreditCardDiff"), FieldDef::Kind::Decimal, diff("RealCreditCardTotal", "CountCreditCardTotal"));
    CashUpTable.addCalculatedField(QStringLiteral("OtherDiff"), FieldDef::Kind::Decimal, diff("RealOtherTotal", "CountOtherTotal"));

    PurchaseItemTable.addCalculatedField(QStringLiteral("CostIncl"), FieldDef::Kind::Decimal, [](const RowAccess &r) {
        return QVariant(CostInclText(r.money(QStringLiteral("CostPrice"))));
    });
    PurchaseItemTable.addCalculatedField(QStringLiteral("TotalCost"), FieldDef::Kind::Decimal, [](const RowAccess &r) {
        return QVariant(TotalCostText(r.money(QStringLiteral("CostPrice")), r.money(QStringLiteral("Qty"))));
    });
    PurchaseItemTable.setOnNewRecord([](Dataset &ds) {
        ds.setValue(QStringLiteral("Discount"), 0);
        ds.setValue(QStringLiteral("CostPrice"), 0);
        ds.setValue(QStringLiteral("Price"), 0);
        ds.setValue(QStringLiteral("Price2"), 0);
        ds.setValue(QStringLiteral("Qty"), 1);
        ds.setValue(QStringLiteral("StockNo"), 0);
    });
    StockTrnsferTable.setOnNewRecord([](Dataset &ds) { ds.setValue(QStringLiteral("Closed"), QStringLiteral("False")); });
}

void TDataForm2::openConnection(const ConnectionParams &params)
{
    OpenDatabase(kConnectionName, params);
}

void TDataForm2::closeConnection()
{
    // Unlike in datasets(), details come before their masters here, so no detail is still open on
    // a master that has closed.
    for (Dataset *ds : {&User_db, &GlobalTable, &InvoiceItemTable, &PurchaseItemTable, &InvoiceTable, &GRNTable,
                        &StockTable, &StockQuery, &CashUpTable, &BranchTable, &StocktrnsferItemTable,
                        &StockTrnsferTable, &TransQuery, &NotesQuery, &InvoiceExportQuery, &Query1, &Query2,
                        &Query3, &Query4})
        ds->close();
    CloseDatabase(kConnectionName);
}

bool TDataForm2::connected() const
{
    return QSqlDatabase::contains(kConnectionName) && database().isOpen();
}

QSqlDatabase TDataForm2::database() const
{
    return QSqlDatabase::database(kConnectionName, false);
}

void TDataForm2::openInvoiceExport(int fromCode, int toCode, const QString &state, const QStringList &orderBy)
{
    static const QStringList columns = {QStringLiteral("InvNo"), QStringLiteral("CUSet"), QStringLiteral("InvDate"),
                                        QStringLiteral("InvClose"), QStringLiteral("InvTotal"), QStringLiteral("InvoiceType"),
                                        QStringLiteral("InvBy"), QStringLiteral("ShiftSet")};
    QStringList order;
    // Column names cannot be bound as values, so each one must match the fixed list before it goes
    // into the statement, and a name outside it throws before the open export is touched. InvDate
    // and InvNo give order by `InvDate`, `InvNo`.
    for (const QString &c : orderBy) {
        if (!columns.contains(c, Qt::CaseInsensitive))
            throw MostrelError(QStringLiteral("Cannot order the invoice list by \"%1\".").arg(c));
        order << QuoteIdentifier(c);
    }
    QString sql = QStringLiteral("select InvNo, CUSet, InvDate, InvClose, InvTotal, InvoiceType, InvBy, ShiftSet "
                                 "from invoice_db where InvDate >= ? and InvDate <= ? and InvClose = ?");
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order.join(QStringLiteral(", "));
    InvoiceExportQuery.close();
    InvoiceExportQuery.setSql(sql, {fromCode, toCode, state});
    InvoiceExportQuery.open();
}

int TDataForm2::execSql(const QString &sql, const QVariantList &values)
{
    return RunSql(database(), sql, values).numRowsAffected();
}

bool TDataForm2::locateLoggedInUser()
{
    if (!User_db.isActive())
        return false;
    return User_db.locate(QStringLiteral("UserName"), LoginUserName);
}

int TDataForm2::UserRights() const
{
    // LoginRights only tells that somebody is logged in; the level itself comes from the current
    // row, so a screen that moved User_db must call locateLoggedInUser before rights are asked.
    if (LoginRights == 0 || !User_db.isActive() || User_db.isEmpty())
        return 0;
    return static_cast<int>(User_db.integer(QStringLiteral("Rights")));
}

bool TDataForm2::Admit(const QString &screen, const QString &action, Prompt &prompt, bool requireLogin) const
{
    const bool loggedIn = !requireLogin || LoginRights != 0;
    return ::Admit(loggedIn, UserRights(), screen, action, prompt);
}

// orderBy is added as it stands and must not be empty, or the statement would end in a bare ORDER
// BY.
QString StockListStatement(const QString &orderBy)
{
    return QStringLiteral("SELECT * FROM stock_db WHERE BranchNo IS NULL ORDER BY ") + orderBy;
}
