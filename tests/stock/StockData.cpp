/*
 * Inserts rows for the stock tests and returns their automatic numbers, so that a test can link
 * one row to another: a document's number goes into its lines, a transfer's into its own. Each
 * insert is followed by a LAST_INSERT_ID() query through value(). The server keeps that number per
 * connection, so both statements must run on m_db with no other insert between them.
 */
#include "StockData.h"

#include "core/Database.h"


namespace {

// An invalid variant becomes a null of string type, which is bound as NULL. A valid value passes
// through as it is.
QVariant orNull(const QVariant &v)
{
    return v.isValid() ? v : QVariant(QMetaType::fromType<QString>());
}

} // namespace

qlonglong StockData::item(const ItemSpec &s)
{
    // The branch takes a null of integer type instead of going through orNull(). The dates are
    // fixed codes, so results do not depend on the day of the run.
    RunSql(m_db, QStringLiteral("INSERT INTO stock_db (Description, Barcode, LMStockNo, Qty, SalesPrice, CostPrice, AlertQty, "
                                "NonStockItem, BranchNo, DateCreated, DateChanged, Changed) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 20240101, 20240101, 'N')"),
           {s.description, orNull(s.barcode), orNull(s.lmStockNo), orNull(s.qty), s.price, s.cost, s.alertQty, s.nonStock,
            s.branch.isValid() ? s.branch : QVariant(QMetaType::fromType<int>())});
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

qlonglong StockData::document(const QString &state, int dateCode, int branch)
{
    RunSql(m_db, QStringLiteral("INSERT INTO invoice_db (InvClose, InvNo, BranchNo, ClientName, InvDate) VALUES (?, 0, ?, 'Cash', ?)"),
           {state, branch, dateCode});
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

qlonglong StockData::line(qlonglong document, qlonglong stockNo, const QVariant &code, const QString &qty)
{
    // The description and the price of 1 are fixed, so a price other than 1 found by a test comes
    // from elsewhere, such as the stock item.
    RunSql(m_db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, LMStockNo, Qty, Description, Price) "
                                "VALUES (?, ?, ?, ?, 'line', 1)"),
           {document, stockNo, orNull(code), qty});
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

qlonglong StockData::branch(const QString &name)
{
    RunSql(m_db, QStringLiteral("INSERT INTO branch_db (Name) VALUES (?)"), {name});
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

qlonglong StockData::transfer(qlonglong branch, bool closed)
{
    RunSql(m_db, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed) VALUES (?, 20240301, ?)"),
           {branch, closed ? QStringLiteral("True") : QStringLiteral("False")});
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

qlonglong StockData::transferLine(qlonglong transfer, qlonglong stockNo, const QString &qty)
{
    RunSql(m_db, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, StockNo, Qty, Description) VALUES (?, ?, ?, 'moved')"),
           {transfer, stockNo, qty});
    return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
}

QVariant StockData::value(const QString &sql, const QVariantList &values) const
{
    return SqlValue(m_db, sql, values);
}

qlonglong StockData::count(const QString &table) const
{
    // A table name cannot be bound as a value, so it is quoted as an identifier and joined into
    // the text.
    return value(QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(table)).toLongLong();
}
