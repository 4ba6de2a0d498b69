#pragma once
// Bringing a schema to the current shape. The first three migrations were keyed on
// one marker column each; as the server cannot roll back DDL, a group that stopped
// half-way would then never be finished. So every step here checks its own effect
// (a column, a table, the counters row, a column's width) and runs only when that
// effect is missing: a current schema is left alone, an older one gets exactly what
// it lacks, and an interrupted run is completed by the next.

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <limits>

class IniFile;

// 1: invoice_db.RefNo
// 2: global_db with its counters row (seeded from Invoice/InvNo and
//    Invoice/PurchaseInvNo of the settings), trans_db.BranchNo
// 3: invoiceitem_db.Qty widened to DECIMAL(8,2), invoice_db.TestField
// 4: user_db.Password widened for Argon2id strings
// 5: the head-office exchange's keys: cashup_db and trans_db carry the sending
//    branch and the record's number there (SourceBranch, SourceNr, unique
//    together), stock_db an index by code and branch, and transfertaken_db
//    lists the transfer lines a branch has applied
// 6: documents (invoice_db) carry the sending branch and their number there
//    (SourceBranch, SourceNr, unique together) as cash-ups and payments do: at
//    the head office a branch's document is found by it, never by its document
//    number, which documents of different kinds share
// 7: branch_db.StockCopies, raised by every head-office transaction that makes a
//    stock copy of the branch: two made at once on different nodes of a cluster
//    then write one row, so one of them is refused and run again, and finds the
//    other's copy (a node's row locks do not reach the other nodes)
// 8: transfer lines (stocktrnsferitem_db) and a branch's record of the lines it
//    applied (transfertaken_db, keyed by line and Generation) carry how often
//    the line was reset to be applied again (Generation), so a reset line is
//    applied once more at a branch, and once only

// Runs the missing steps of migrations 1 to lastMigration (by default all of the
// list) in order; returns the numbers of the migrations of which at least one
// step ran. Raises DatabaseError and stops at the first failing statement (what
// ran before stays).
QList<int> RunMigrations(const QSqlDatabase &db, const QString &schema, const IniFile &settings,
                         int lastMigration = std::numeric_limits<int>::max());

// Lookups in information_schema, the schema name bound as a value.
bool SchemaExists(const QSqlDatabase &db, const QString &schema);
bool TableExists(const QSqlDatabase &db, const QString &schema, const QString &table);
bool ColumnExists(const QSqlDatabase &db, const QString &schema, const QString &table, const QString &column);
