#include "ledger/LedgerQuery.h"

#include "ledger/LedgerError.h"
#include "ledger/ParadoxDatabase.h"
#include "ledger/ParadoxFile.h"

#include "ledger/Pxlib.h"

namespace {

struct Match {
    int field;
    QVariant value; // converted to the field's kind
    bool text;
};

std::vector<Match> Conditions(const ParadoxFile &file, const QList<LedgerCondition> &where)
{
    std::vector<Match> out;
    for (const LedgerCondition &c : where) {
        const int f = file.fieldIndex(c.field);
        if (f < 0)
            throw LedgerError(QStringLiteral("Table \"%1\" has no field \"%2\", which the program needs.").arg(file.tableName(), c.field));
        const bool text = file.fields()[size_t(f)].type == pxfAlpha;
        QVariant v = c.value;
        if (!text && v.isValid()) {
            QByteArray probe(file.recordSize(), '\0');
            file.encode(probe, f, v);
            v = file.decode(probe, f);
        }
        out.push_back({f, v, text});
    }
    return out;
}

bool Matches(const ParadoxFile &file, const QByteArray &row, const std::vector<Match> &conditions)
{
    for (const Match &m : conditions) {
        const QVariant v = file.decode(row, m.field);
        if (m.text) {
            if (v.toString() != m.value.toString())
                return false;
        } else if (v.isValid() != m.value.isValid() || (v.isValid() && v != m.value)) {
            return false;
        }
    }
    return true;
}

} // namespace

LedgerQuery::LedgerQuery(ParadoxDatabase &database, const QString &name) : m_db(database), m_name(name)
{
}

void LedgerQuery::select(const QString &tableName, const QStringList &fields, const QList<LedgerCondition> &where)
{
    close();
    ParadoxFile file(m_db.tablePath(tableName), tableName, ParadoxFile::Sharing::Shared, true);
    const std::vector<Match> conditions = Conditions(file, where);
    std::vector<int> columns;
    QStringList names;
    if (fields.isEmpty()) {
        for (size_t i = 0; i < file.fields().size(); ++i) {
            if (file.isSupportedType(int(i))) {
                columns.push_back(int(i));
                names << file.fields()[i].name;
            }
        }
    } else {
        for (const QString &f : fields) {
            const int i = file.fieldIndex(f);
            if (i < 0)
                throw LedgerError(QStringLiteral("Table \"%1\" has no field \"%2\", which the program needs.").arg(tableName, f));
            columns.push_back(i);
            names << file.fields()[size_t(i)].name;
        }
    }
    const std::vector<ParadoxRecord> records = file.readAll();
    for (const ParadoxRecord &r : records) {
        if (!Matches(file, r.data, conditions))
            continue;
        QVariantList row;
        for (const int c : columns)
            row << file.decode(r.data, c);
        m_rows.push_back(row);
    }
    m_fields = names;
    m_active = true;
    first();
}

int LedgerQuery::update(const QString &tableName, const QList<LedgerCondition> &set, const QList<LedgerCondition> &where)
{
    close();
    const QString path = m_db.tablePath(tableName);
    int changed = 0;
    {
        ParadoxFile file(path, tableName, ParadoxFile::Sharing::Shared, false);
        const std::vector<Match> conditions = Conditions(file, where);
        std::vector<int> targets;
        for (const LedgerCondition &c : set) {
            const int f = file.fieldIndex(c.field);
            if (f < 0)
                throw LedgerError(QStringLiteral("Table \"%1\" has no field \"%2\", which the program needs.").arg(tableName, c.field));
            targets.push_back(f);
        }
        struct Change {
            ParadoxRecord before;
            QByteArray after;
        };
        std::vector<Change> changes;
        for (ParadoxRecord &r : file.readAll()) {
            if (!Matches(file, r.data, conditions))
                continue;
            QByteArray after = r.data;
            for (size_t i = 0; i < targets.size(); ++i)
                file.encode(after, targets[i], set[qsizetype(i)].value);
            changes.push_back({std::move(r), after});
        }
        std::vector<qint64> locked;
        const auto unlockAll = [&] {
            for (const qint64 at : locked)
                file.unlockRecord(at);
        };
        for (const Change &c : changes) {
            if (!file.tryLockRecord(c.before.offset)) {
                unlockAll();
                throw LedgerError(QStringLiteral("Table \"%1\": a record is locked by another user; nothing was changed.").arg(tableName));
            }
            locked.push_back(c.before.offset);
        }
        try {
            for (const Change &c : changes) {
                file.rewrite(c.before.offset, c.before.data, c.after);
                ++changed;
            }
        } catch (...) {
            unlockAll();
            throw;
        }
        unlockAll();
    }
    m_db.tableChanged(path);
    return changed;
}

int LedgerQuery::remove(const QString &tableName, const QList<LedgerCondition> &where)
{
    close();
    const QString path = m_db.tablePath(tableName);
    int removed = 0;
    {
        ParadoxFile file(path, tableName, ParadoxFile::Sharing::Shared, false);
        const std::vector<Match> conditions = Conditions(file, where);
        std::vector<ParadoxRecord> victims;
        for (ParadoxRecord &r : file.readAll())
            if (Matches(file, r.data, conditions))
                victims.push_back(std::move(r));
        std::vector<qint64> locked;
        const auto unlockAll = [&] {
            for (const qint64 at : locked)
                file.unlockRecord(at);
        };
        for (const ParadoxRecord &r : victims) {
            if (!file.tryLockRecord(r.offset)) {
                unlockAll();
                throw LedgerError(QStringLiteral("Table \"%1\": a record is locked by another user; nothing was deleted.").arg(tableName));
            }
            locked.push_back(r.offset);
        }
        try {
            if (!victims.empty())
                file.remove(victims);
        } catch (...) {
            unlockAll();
            throw;
        }
        unlockAll();
        removed = int(victims.size());
    }
    if (removed > 0)
        m_db.tableChanged(path);
    return removed;
}

void LedgerQuery::close()
{
    m_active = false;
    m_fields.clear();
    m_rows.clear();
    m_current = -1;
    m_eof = true;
}

void LedgerQuery::first()
{
    m_current = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
}

void LedgerQuery::next()
{
    if (m_current + 1 < int(m_rows.size()))
        ++m_current;
    else
        m_eof = true;
}

QVariant LedgerQuery::value(const QString &field) const
{
    int i = -1;
    for (int k = 0; k < m_fields.size() && i < 0; ++k)
        if (m_fields[k].compare(field, Qt::CaseInsensitive) == 0)
            i = k;
    if (i < 0)
        throw LedgerError(QStringLiteral("Query \"%1\" has no field \"%2\".").arg(m_name, field));
    if (m_current < 0)
        return QVariant();
    return m_rows[size_t(m_current)][i];
}

QString LedgerQuery::text(const QString &field) const
{
    const QVariant v = value(field);
    return v.isValid() ? v.toString() : QString();
}

int LedgerQuery::integer(const QString &field) const
{
    const QVariant v = value(field);
    return v.isValid() ? v.toInt() : 0;
}
