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

// Counts a stock copy made for the branch at the head office, inside the
// transaction that makes it. Every maker writes the branch's row, so two copies
// of one item made at once on different nodes of a cluster cannot both commit:
// one is refused (a deadlock error), runs again and finds the other's copy. On
// one server the copies' locking reads already keep them apart.
void CountStockCopy(const QSqlDatabase &hq, qlonglong branchNo);

// True when the head office's tables carry the keys this branch's exchange needs.
bool HqSchemaCurrent(const QSqlDatabase &hq);

// True when the connection is to a node of a Galera cluster (wsrep on): there
// every commit waits until the other nodes have certified it.
bool OnCluster(const QSqlDatabase &hq);
inline const QString kHqSchemaOld = QStringLiteral(
    "The head office's database is older than this program: upgrade it with dbsetup, then run again.");
