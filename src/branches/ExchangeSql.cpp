/*
 * Builds placeholder lists for SQL statements and runs the small queries and the counter update
 * that work against the head office relies on.
 */
#include "ExchangeSql.h"

#include "core/Database.h"

#include <QSqlQuery>
#include <QStringList>

QString Placeholders(int n)
{
    // Zero or fewer marks give an empty text, which leaves an IN () list invalid, so callers need
    // at least one value.
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QString RowPlaceholders(int rows, int width)
{
    // Values are bound row by row: 2 rows of width 3 take six values, the first three for the
    // first row.
    const QString row = QLatin1Char('(') + Placeholders(width) + QLatin1Char(')');
    QStringList all;
    for (int i = 0; i < rows; ++i)
        all << row;
    return all.join(QStringLiteral(", "));
}

QList<qlonglong> Numbers(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QList<qlonglong> list;
    // A null in the first column comes out as 0.
    QSqlQuery q = RunSql(db, sql, values);
    while (q.next())
        list << q.value(0).toLongLong();
    return list;
}

// STATISTICS has one row per index column, so the tables are counted as distinct: a two-column key
// still counts its table once.
bool HqSchemaCurrent(const QSqlDatabase &hq)
{
    // Documents, cash-ups and payments each found by their unique source key, and
    // the branch records' count of stock copies.
    return SqlValue(hq, QStringLiteral(
        "SELECT (SELECT COUNT(DISTINCT TABLE_NAME) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
        "AND INDEX_NAME = 'SourceInd' AND NON_UNIQUE = 0 AND TABLE_NAME IN ('invoice_db', 'cashup_db', 'trans_db')) = 3 "
        "AND EXISTS (SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'branch_db' "
        "AND COLUMN_NAME = 'StockCopies')")).toInt() == 1;
}

bool OnCluster(const QSqlDatabase &hq)
{
    // A server without the variable (no wsrep built in) answers with no row.
    QSqlQuery q = RunSql(hq, QStringLiteral("SHOW VARIABLES LIKE 'wsrep_on'"));
    return q.next() && q.value(1).toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
}

void CountStockCopy(const QSqlDatabase &hq, qlonglong branchNo)
{
    // The server does the adding in one statement, so no count read earlier can overwrite a newer
    // one. An unknown branch number changes no row.
    RunSql(hq, QStringLiteral("UPDATE branch_db SET `StockCopies` = `StockCopies` + 1 WHERE `Nr` = ?"), {branchNo});
}
