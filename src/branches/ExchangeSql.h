#pragma once
// Small helpers the exchange runs share: placeholders for lists of values, a
// unit of work tried again after a deadlock, and the head-office schema check.

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>

// "?, ?, ?" for n values.
QString Placeholders(int n);
// "(?, ?), (?, ?)" for rows of width values each.
QString RowPlaceholders(int rows, int width);

// Runs work (one unit of work of its own) again when the server chose it as a
// deadlock's victim (it rolled it back); other errors pass through.
void RetryDeadlock(const std::function<void()> &work);

// True when the head office's tables carry the keys this branch's exchange needs.
bool HqSchemaCurrent(const QSqlDatabase &hq);
inline const QString kHqSchemaOld = QStringLiteral(
    "The head office's database is older than this program: upgrade it with dbsetup, then run again.");
