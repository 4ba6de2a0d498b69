#pragma once
// Rows for the purchasing tests: stock items, purchasing documents and their
// lines, written with bound values, and read back column by column or whole
// tables at a time (to show that nothing changed).

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

struct LineSpec {
    QString description;
    QVariant lmStockNo;          // invalid: null
    QString qty = QStringLiteral("1");
    QString cost = QStringLiteral("0");
    QString price = QStringLiteral("0");
    QString price2 = QStringLiteral("0");
    QString discount = QStringLiteral("0");
    qlonglong stockNo = 0;
    QVariant extraDescr;
    QVariant barcode;
    QVariant modelNo;
};

class PurchaseData {
public:
    explicit PurchaseData(QSqlDatabase db) : m_db(std::move(db)) {}

    // A head-office item (branch: a branch's copy).
    qlonglong item(const QString &description, const QString &code, const QString &qty = QStringLiteral("0"),
                   const QString &cost = QStringLiteral("0"), const QString &price = QStringLiteral("0"),
                   const QString &price2 = QStringLiteral("0"), const QVariant &branch = QVariant());
    qlonglong document(const QString &state = QStringLiteral("PurcO"), qlonglong invNo = 0, int branch = 0,
                       const QString &client = QStringLiteral("Acme Supplies"));
    qlonglong line(qlonglong document, const LineSpec &l);

    QVariant stock(qlonglong nr, const char *field) const;
    QVariant head(qlonglong nr, const char *field) const;
    QVariant lineField(qlonglong nr, const char *field) const;
    qlonglong count(const QString &table) const;
    // Every column of every row of the table, in key order.
    QStringList dump(const QString &table) const;
    QVariant value(const QString &sql, const QVariantList &values = {}) const;

    const QSqlDatabase &db() const { return m_db; }

private:
    QSqlDatabase m_db;
};
