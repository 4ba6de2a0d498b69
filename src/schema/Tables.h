#pragma once
// The tables as a new schema is created, before any migration. Later shapes are
// reached only through the migrations (Migrations.h), for new and old schemas alike.

#include <QList>
#include <QSqlDatabase>
#include <QString>

struct TableDefinition {
    QString name;
    QString body; // column and index definitions, the text between the parentheses
};

// In creation order: user_db, notes_db, stock_db, invoice_db, invoiceitem_db,
// cashup_db, branch_db, stocktrnsfer_db, stocktrnsferitem_db, trans_db.
const QList<TableDefinition> &FirstShapeTables();
// The counters table, created by the second migration.
const TableDefinition &CountersTable();
// The head-office transfer lines a branch has applied to its stock, created by
// the fifth migration.
const TableDefinition &TransferTakenTable();

// "CREATE TABLE `schema`.`name` (...) ENGINE=InnoDB"
QString CreateTableSql(const QString &schema, const TableDefinition &table);

// Width of user_db.UserName: the longest login that can become a program user.
inline constexpr int kUserNameWidth = 45;
// The comment a database made by the installer carries.
inline const QString kSchemaComment = QStringLiteral("Mostrel");

// Creates the database and the first-shape tables, each only when missing (a run
// that was cut short is finished); raises DatabaseError. The schema name must
// have passed SchemaNameProblem().
void CreateSchema(const QSqlDatabase &db, const QString &schema);
// True when the existing database was made by the installer (its comment) or
// holds any of the program's tables; a database of that name made by someone
// else for something else is never filled with ours.
bool IsOurSchema(const QSqlDatabase &db, const QString &schema);
