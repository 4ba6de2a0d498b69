/*
 * Seeds items, documents and lines with plain SQL and reads cells or whole tables back, so that
 * the tests do not depend on the purchasing code they check. The three insert methods return the
 * new row's number, which the tests pass on to the single-field readers. Everything runs on the
 * one connection held in m_db.
 */
#include "PurchaseData.h"

#include "core/Database.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Turns an unset QVariant into a typed null, so a line can be stored without a code or text. An
// empty string is valid and stays an empty string.
QVariant orNull(const QVariant &v)
{
    return v.isValid() ? v : QVariant(QMetaType::fromType<QString>());
}

} // namespace

// An unset branch is stored as null, which marks a head office item; a number makes it that
// branch's copy.
qlonglong PurchaseData::item(const QString &description, const QString &code, const QString &qty, const QString &cost,
                             const QString &price, const QString &price2, const QVariant &branch)
{
    RunSql(m_db, QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, Qty, CostPrice, SalesPrice, SalesPrice2, "
                                "AlertQty, NonStockItem, DateCreated, DateChanged, Changed, BranchNo, ExtraDescr) "
                                "VALUES (?, ?, ?, ?, ?, ?, 2, 'False', 20200101, 20200101, 'N', ?, 'old extra')"),
           {description, code, qty, cost, price, price2, branch.isValid() ? branch : QVariant(QMetaType::fromType<int>())});
    // LAST_INSERT_ID() belongs to the connection, so it must be read on m_db before another insert
    // runs there.
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

qlonglong PurchaseData::document(const QString &state, qlonglong invNo, int branch, const QString &client)
{
    RunSql(m_db, QStringLiteral("INSERT INTO invoice_db (InvClose, InvNo, BranchNo, ClientName, InvDate, InvBy, GLDebNo, "
                                "ShiftSet) VALUES (?, ?, ?, ?, 20240315, 'buyer', '', '')"),
           {state, invNo, branch, client});
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

qlonglong PurchaseData::line(qlonglong document, const LineSpec &l)
{
    RunSql(m_db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, LMStockNo, Qty, CostPrice, Price, Price2, "
                                "Discount, StockNo, ExtraDescr, Barcode, ModelNo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {document, l.description, orNull(l.lmStockNo), l.qty, l.cost, l.price, l.price2, l.discount, l.stockNo,
            orNull(l.extraDescr), orNull(l.barcode), orNull(l.modelNo)});
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

QVariant PurchaseData::stock(qlonglong nr, const char *field) const
{
    // A column name cannot be bound as a value, so it goes into the statement text; field must be
    // an actual column of the table.
    return value(QStringLiteral("SELECT `%1` FROM stock_db WHERE Nr = ?").arg(QLatin1String(field)), {nr});
}

QVariant PurchaseData::head(qlonglong nr, const char *field) const
{
    return value(QStringLiteral("SELECT `%1` FROM invoice_db WHERE Nr = ?").arg(QLatin1String(field)), {nr});
}

QVariant PurchaseData::lineField(qlonglong nr, const char *field) const
{
    return value(QStringLiteral("SELECT `%1` FROM invoiceitem_db WHERE Nr = ?").arg(QLatin1String(field)), {nr});
}

qlonglong PurchaseData::count(const QString &table) const
{
    return value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QuoteIdentifier(table))).toLongLong();
}

// Gives one string per row, ordered by the first column so that two dumps can be compared
// directly. Nulls are spelled out, which keeps a change from null to empty text visible.
QStringList PurchaseData::dump(const QString &table) const
{
    QStringList rows;
    QSqlQuery q = RunSql(m_db, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QuoteIdentifier(table)));
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QVariant PurchaseData::value(const QString &sql, const QVariantList &values) const
{
    return SqlValue(m_db, sql, values);
}
