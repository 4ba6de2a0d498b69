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

// "CREATE TABLE `schema`.`name` (...) ENGINE=InnoDB"
QString CreateTableSql(const QString &schema, const TableDefinition &table);

// Creates the database and the first-shape tables; raises DatabaseError.
// The schema name must have passed SchemaNameProblem().
void CreateSchema(const QSqlDatabase &db, const QString &schema);
