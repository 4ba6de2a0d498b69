/*
 * Switches a list's sort clause and turns it into quoted SQL, once its column is found among the
 * allowed ones.
 */
#include "SortClause.h"

#include "Database.h"

namespace {
const QString kDescending = QStringLiteral(" DESC");
}

QString NextSortClause(const QString &current, const QString &column)
{
    // "Qty" becomes "Qty DESC"; that no longer equals the column, so the next click gives "Qty".
    return current == column ? column + kDescending : column;
}

QString OrderByOf(const QString &clause, const QStringList &allowed)
{
    const bool descending = clause.endsWith(kDescending);
    const QString column = descending ? clause.chopped(kDescending.size()) : clause;
    if (!allowed.contains(column))
        return QString();
    return QuoteIdentifier(column) + (descending ? kDescending : QString());
}
