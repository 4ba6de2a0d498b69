#pragma once
// Rows for the stock tests: items, sales documents with lines, branches and stock
// transfers, written with bound values, and read back.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

struct ItemSpec {
    QString description;
    QVariant barcode;   // invalid: null
    QVariant lmStockNo; // invalid: null
    QVariant qty = QStringLiteral("1");
    QString price = QStringLiteral("0");
    QString cost = QStringLiteral("0");
    QString alertQty = QStringLiteral("0");
    QString nonStock = QStringLiteral("False");
    QVariant branch;    // invalid: a head-office item
};

class StockData {
public:
    explicit StockData(QSqlDatabase db) : m_db(std::move(db)) {}

    qlonglong item(const ItemSpec &fields);
    // A sales document in the state, dated by code, of a branch.
    qlonglong document(const QString &state, int dateCode, int branch = 0);
    qlonglong line(qlonglong document, qlonglong stockNo, const QVariant &code, const QString &qty);
    qlonglong branch(const QString &name);
    qlonglong transfer(qlonglong branch, bool closed);
    qlonglong transferLine(qlonglong transfer, qlonglong stockNo, const QString &qty);

    QVariant value(const QString &sql, const QVariantList &values = {}) const;
    qlonglong count(const QString &table) const;

    const QSqlDatabase &db() const { return m_db; }

private:
    QSqlDatabase m_db;
};
