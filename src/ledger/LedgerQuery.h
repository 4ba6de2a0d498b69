#pragma once
// The few statements the ledger work runs over the tables of the connection,
// as table operations with bound values (no SQL text is parsed):
//
//   select <fields> from "<table>" where <field> = :value [and ...]
//   update "<table>" set <field> = :value [, ...] where <field> = :value [and ...]
//   update "<table>" set <field> = <field> + :amount where ...   (add)
//   delete from "<table>" where <field> = :value [and ...]
//
// Conditions follow LedgerCondition. A select keeps its rows for reading with
// first / next / eof like a dataset. Each statement reads the table as it is in
// the file at that moment; a table once used stays open until the query is
// closed or the connection closes, and its records are matched where they lie
// in the file, so that a statement costs one read of the file and no more.
//
// update, add and remove are units: every row they touch is read, checked (not
// held in edit elsewhere) and written under the table's writers' lock, so that
// a refusal changes nothing and no other writer's change comes in between.
// Open datasets of the same table see the result.

#include "ledger/LedgerCondition.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

class ParadoxDatabase;
class ParadoxFile;

class LedgerQuery {
public:
    enum class Rows { All, First };

    LedgerQuery(ParadoxDatabase &database, const QString &name);
    ~LedgerQuery();
    LedgerQuery(const LedgerQuery &) = delete;
    LedgerQuery &operator=(const LedgerQuery &) = delete;

    const QString &name() const { return m_name; }

    // fields empty for every field. Raises LedgerError naming table and field.
    void select(const QString &tableName, const QStringList &fields, const QList<LedgerCondition> &where = {});
    // Return the number of rows the conditions matched.
    int update(const QString &tableName, const QList<LedgerCondition> &set, const QList<LedgerCondition> &where);
    // Adds amount to a numeric field (a blank field counts as 0) of the matching
    // rows, or of the first of them in table order.
    int add(const QString &tableName, const QString &field, double amount, const QList<LedgerCondition> &where,
            Rows rows = Rows::All);
    int remove(const QString &tableName, const QList<LedgerCondition> &where);

    // Drops the result and lets go of the tables.
    void close();
    bool isActive() const { return m_active; }
    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    bool eof() const { return m_eof; }
    void first();
    void next();
    QVariant value(const QString &field) const;
    QString text(const QString &field) const;
    int integer(const QString &field) const;
    const QStringList &fieldNames() const { return m_fields; }

private:
    ParadoxFile &file(const QString &tableName, QString *path);
    void clearResult();

    ParadoxDatabase &m_db;
    QString m_name;
    std::map<QString, std::unique_ptr<ParadoxFile>> m_files; // by path, while the connection is open
    QMetaObject::Connection m_closing;
    bool m_active = false;
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
    int m_current = -1;
    bool m_eof = true;
};
