#pragma once
// A till's database and a set of ledger books made by lmbooks' own code, with
// the ledger settings of a shop that posts into them, for the cash-up and the
// end-of-shift tests.

#include "core/ExtractList.h"
#include "ledger/LMDataMod.h"
#include "ledger/ShiftPosting.h"
#include "ledger/LedgerFixture.h"
#include "support/PosSession.h"

#include <QDate>

struct NewSale {
    qlonglong invNo = 1;
    int date = 20240110;
    QString total = QStringLiteral("100.00");
    QString type = QStringLiteral("Cash");
    QString tendered = QStringLiteral("100.00");
    QString premium = QStringLiteral("0.00");
    QString by = QStringLiteral("mary");
    QString debtor = QStringLiteral("CASH01");
    QString state = QStringLiteral("Close");
    int branch = 0;
    // (LMStockNo, Qty, Price, Discount, Description) of each line; none: one
    // line of KET200 at the total.
    struct Line {
        QString code, qty, price, discount, description;
    };
    std::vector<Line> lines;
    bool noLines = false;
    QString shiftSet = QString(""); // empty text: not yet posted
};

class ShiftFixture {
public:
    ShiftFixture();
    virtual ~ShiftFixture() = default;

    PosSession s;
    TestBooks books;
    ExtractList errors;
    std::unique_ptr<TLMData> lm;

    QSqlDatabase db() { return s.dm->database(); }
    PostingSources sources() { return {db(), s.settings(), *lm, s.prompt, errors}; }
    QSqlQuery run(const QString &sql, const QVariantList &v = {});
    QVariant value(const QString &sql, const QVariantList &v = {});

    qlonglong addSale(const NewSale &sale);
    qlonglong addPayment(qlonglong invNo, const QString &amount, int date, const QString &by = QStringLiteral("mary"),
                         const QString &type = QStringLiteral("Cash"));
    // The whole end of shift for all users, as the cash-up's button runs it
    // (without its question); the error list is saved to `errorsFile` when given.
    void endOfShift(const ShiftOptions &options = {}, const QString &errorsFile = QString());
    ShiftSelection everything();

    PxTable table(const char *file) const { return ReadWithPxlib(books.file(QLatin1String(file))); }
    // Every table of the books read whole by plain pxlib, without a warning.
    void expectTablesWhole() const;
    // Sum of FAmount of the actual total rows of an account and period.
    double total(int account, int period) const;
    // Every batch of TransAct.DB with the sum of its lines.
    std::map<int, double> batchSums() const;
    QString shiftSet(qlonglong nr) { return value(QStringLiteral("SELECT ShiftSet FROM invoice_db WHERE Nr = ?"), {nr}).toString(); }
};
