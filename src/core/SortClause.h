#pragma once
// The order of a list as its column titles change it: a column name, or the name
// followed by " DESC". Lists are only ever ordered by columns they name themselves.

#include <QString>
#include <QStringList>

// After a click on a column's title: ascending, then descending, then ascending again.
QString NextSortClause(const QString &current, const QString &column);

// "`Column`" or "`Column` DESC" for a clause of one of the allowed columns;
// empty text for anything else (the caller refuses it).
QString OrderByOf(const QString &clause, const QStringList &allowed);
