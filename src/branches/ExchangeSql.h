#pragma once
// Small helpers the exchange runs share: placeholders for lists of values, a
// column of numbers, and the head-office schema check.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// "?, ?, ?" for n values.
QString Placeholders(int n);
// "(?, ?), (?, ?)" for rows of width values each.
QString RowPlaceholders(int rows, int width);

// The first column of a statement's rows as numbers.
QList<qlonglong> Numbers(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// True when the head office's tables carry the keys this branch's exchange needs.
bool HqSchemaCurrent(const QSqlDatabase &hq);
inline const QString kHqSchemaOld = QStringLiteral(
    "The head office's database is older than this program: upgrade it with dbsetup, then run again.");
