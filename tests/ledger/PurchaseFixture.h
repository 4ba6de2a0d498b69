#pragma once
// Purchase invoices of the head office in a till's database and the ledger books
// they are posted into, with the ledger settings of a shop that posts them.

#include "cashup/ShiftFixture.h"
#include "ledger/PurchasePosting.h"

#include <tuple>
#include <vector>

struct NewPurchaseLine {
    QString code;                     // LMStockNo
    QString qty = QStringLiteral("1");
    QString cost = QStringLiteral("10.00");
    QString price = QStringLiteral("11.40");
    QString price2 = QStringLiteral("11.40");
    QString description = QStringLiteral("Item");
    QString modelNo;
    QString extra;
    QString barcode;
    qlonglong stockNo = 0;
};

struct NewPurchase {
    qlonglong invNo = 1;
    int date = 20240115;
    QString by = QStringLiteral("mary");
    QString glDebNo = QStringLiteral("CAB001");
    QString supplier = QStringLiteral("Cabinet Makers");
    QString state = QStringLiteral("PurcC");
    std::vector<NewPurchaseLine> lines; // none: one line of KET200
};

class PurchaseFixture : public ShiftFixture {
public:
    PurchaseFixture();

    qlonglong addPurchase(const NewPurchase &purchase);
    // A head-office stock item (BranchNo null); returns its Nr.
    qlonglong addStock(const QString &code, const QString &description, const QString &salesPrice, const QString &salesPrice2,
                       const QString &extra = QString());
    // The bulk run as the cash-up window's button runs it, as a user of rights 5,
    // answering Yes and saving the error list to errorsFile().
    void postAll(const PurchaseRunOptions &options = {});
    bool postFromWindow(qlonglong nr);
    QString errorsFile() const { return s.folder.filePath(QStringLiteral("purchase-errors.csv")); }
    QStringList errorList() const;
    QString purchaseField(qlonglong nr, const QString &field);
    // Rows of a table whose field holds the value.
    std::vector<int> rowsWhere(const PxTable &t, const QString &field, const QVariant &v) const;
    QString message(int id) const;
};

// A purchase document of the ledger as the package writes one (type 12), with a
// line per (stock item, quantity, cost, discount %) and the lines' descriptions.
void WriteLedgerPurchase(TLMData &lm, int doc, const QString &docNo, const QDate &date, int account,
                         const std::vector<std::tuple<int, double, double, double>> &lines);
