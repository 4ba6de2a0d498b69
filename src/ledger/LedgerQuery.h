#pragma once
// The few statements the ledger work runs over the tables of the connection,
// as table operations with bound values (no SQL text is parsed):
//
//   select <fields> from "<table>" where <field> = :value [and ...]
//   update "<table>" set <field> = :value [, ...] where <field> = :value [and ...]
//   delete from "<table>" where <field> = :value [and ...]
//
// A text compares exactly (case counts), a number by value. A select keeps its
// rows for reading with first / next / eof like a dataset.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class ParadoxDatabase;

struct LedgerCondition {
    QString field;
    QVariant value;
};

class LedgerQuery {
public:
    LedgerQuery(ParadoxDatabase &database, const QString &name);

    const QString &name() const { return m_name; }

    // fields empty for every field. Raises LedgerError naming table and field.
    void select(const QString &tableName, const QStringList &fields, const QList<LedgerCondition> &where = {});
    // Return the number of rows changed; every row is checked (and locked)
    // before the first is written, so a refusal changes nothing.
    int update(const QString &tableName, const QList<LedgerCondition> &set, const QList<LedgerCondition> &where);
    int remove(const QString &tableName, const QList<LedgerCondition> &where);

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
    ParadoxDatabase &m_db;
    QString m_name;
    bool m_active = false;
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
    int m_current = -1;
    bool m_eof = true;
};
