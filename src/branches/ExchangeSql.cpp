#include "ExchangeSql.h"

#include "core/Database.h"

#include <QSqlQuery>
#include <QStringList>

QString Placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QString RowPlaceholders(int rows, int width)
{
    const QString row = QLatin1Char('(') + Placeholders(width) + QLatin1Char(')');
    QStringList all;
    for (int i = 0; i < rows; ++i)
        all << row;
    return all.join(QStringLiteral(", "));
}

QList<qlonglong> Numbers(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QList<qlonglong> list;
    QSqlQuery q = RunSql(db, sql, values);
    while (q.next())
        list << q.value(0).toLongLong();
    return list;
}

bool HqSchemaCurrent(const QSqlDatabase &hq)
{
    // Documents, cash-ups and payments each found by their unique source key.
    return SqlValue(hq, QStringLiteral(
        "SELECT COUNT(DISTINCT TABLE_NAME) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
        "AND INDEX_NAME = 'SourceInd' AND NON_UNIQUE = 0 AND TABLE_NAME IN ('invoice_db', 'cashup_db', 'trans_db')")).toInt() == 3;
}
