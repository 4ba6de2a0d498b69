#include "ExchangeSql.h"

#include "core/Database.h"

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

void RetryDeadlock(const std::function<void()> &work)
{
    for (int attempt = 1;; ++attempt) {
        try {
            work();
            return;
        } catch (const DatabaseError &e) {
            if (!e.retryable() || attempt >= 5)
                throw;
        }
    }
}

bool HqSchemaCurrent(const QSqlDatabase &hq)
{
    return SqlValue(hq, QStringLiteral(
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
        "AND COLUMN_NAME = 'SourceNr' AND TABLE_NAME IN ('cashup_db', 'trans_db')")).toInt() == 2;
}
