/*
 * Runs select, update, add and remove directly on Paradox table files. The conditions of a
 * statement are converted once by Matches and then tested by Holds on the raw bytes of a record. A
 * select copies the matching rows into memory, where first, next and value read them; the writing
 * statements drop that result and then tell the database what changed, so that open tables follow.
 * Opened files are shared between statements until close, which also runs when the connection
 * closes.
 */
#include "ledger/LedgerQuery.h"

#include "ledger/LedgerError.h"
#include "ledger/ParadoxDatabase.h"
#include "ledger/ParadoxFile.h"

#include "ledger/Pxlib.h"

#include <cmath>
#include <cstring>

namespace {

// One condition, ready to test a record where it lies: a text by its bytes, any
// other value by value.
struct Match {
    int field = -1;
    int offset = 0;
    int length = 0;
    bool text = false;
    bool never = false;  // a text the field cannot hold: no record has it
    QByteArray bytes;    // the text as the file holds it
    QVariant value;      // others: converted to the field's kind
};

int FieldOrThrow(const ParadoxFile &file, const QString &name)
{
    const int f = file.fieldIndex(name);
    if (f < 0)
        throw LedgerError(QStringLiteral("Table \"%1\" has no field \"%2\", which the program needs.").arg(file.tableName(), name));
    if (!file.isSupportedType(f)) {
        const ParadoxField &pf = file.fields()[size_t(f)];
        throw LedgerError(QStringLiteral("Table \"%1\", field \"%2\" is %3, which the program does not read.")
                              .arg(file.tableName(), pf.name, ParadoxFile::typeName(pf.type, pf.length)));
    }
    return f;
}

std::vector<Match> Matches(const ParadoxFile &file, const QList<LedgerCondition> &where)
{
    std::vector<Match> out;
    for (const LedgerCondition &c : where) {
        Match m;
        m.field = FieldOrThrow(file, c.field);
        const ParadoxField &f = file.fields()[size_t(m.field)];
        m.offset = f.offset;
        m.length = f.length;
        m.text = f.type == pxfAlpha;
        QByteArray probe(file.recordSize(), '\0');
        if (m.text) {
            try {
                file.encode(probe, m.field, c.value.isValid() ? c.value.toString() : QString());
                const QByteArray encoded = probe.mid(f.offset, f.length);
                // The padding is cut off: "AB" for a field of 5 is encoded as two characters and
                // three zero bytes, and two bytes are kept. A condition without a value becomes an
                // empty text.
                m.bytes = encoded.left(int(qstrnlen(encoded.constData(), size_t(encoded.size()))));
            } catch (const LedgerError &) {
                // A text that cannot be encoded makes the statement match no rows; for the other
                // kinds the error goes to the caller.
                m.never = true;
            }
        } else if (c.value.isValid()) {
            file.encode(probe, m.field, c.value);
            // Encoded and decoded again, so that it compares in the same form as a value read from
            // a record. Without a value it stays invalid, which stands for a blank field.
            m.value = file.decode(probe, m.field);
        }
        out.push_back(m);
    }
    return out;
}

bool Holds(const ParadoxFile &file, const char *record, const std::vector<Match> &matches)
{
    // All conditions must hold. An empty list lets every record through, so update or remove
    // without conditions touches the whole table.
    for (const Match &m : matches) {
        if (m.never)
            return false;
        const char *p = record + m.offset;
        if (m.text) {
            // Equal up to the text's end, and the field ends there too.
            const int n = int(m.bytes.size());
            // "AB" must not match "ABC": after the two equal bytes the third has to be zero. A
            // text that fills the field has no such byte to look at.
            if (std::memcmp(p, m.bytes.constData(), size_t(n)) != 0 || (n < m.length && p[n] != '\0'))
                return false;
            continue;
        }
        const QVariant v = file.decode(record, m.field);
        if (v.isValid() != m.value.isValid() || (v.isValid() && v != m.value))
            return false;
    }
    return true;
}

} // namespace

LedgerQuery::LedgerQuery(ParadoxDatabase &database, const QString &name) : m_db(database), m_name(name)
{
    // The lambda holds this query's address, so the destructor has to break the connection.
    m_closing = QObject::connect(&m_db, &ParadoxDatabase::closing, [this] { close(); });
}

LedgerQuery::~LedgerQuery()
{
    QObject::disconnect(m_closing);
}

ParadoxFile &LedgerQuery::file(const QString &tableName, QString *path)
{
    *path = m_db.tablePath(tableName);
    // Keyed by the resolved path, so names that lead to the same file share one open file. If the
    // constructor throws, the slot stays empty and the next call tries again.
    auto &slot = m_files[*path];
    if (!slot)
        slot = std::make_unique<ParadoxFile>(*path, tableName, ParadoxFile::Sharing::Shared, false);
    return *slot;
}

void LedgerQuery::select(const QString &tableName, const QStringList &fields, const QList<LedgerCondition> &where)
{
    // The old result goes first, so a statement that throws does not leave the previous rows to be
    // taken for its own.
    clearResult();
    QString path;
    ParadoxFile &f = file(tableName, &path);
    const std::vector<Match> matches = Matches(f, where);
    std::vector<int> columns;
    QStringList names;
    if (fields.isEmpty()) {
        for (size_t i = 0; i < f.fields().size(); ++i) {
            // Asking for every field skips those of an unsupported kind, while naming one raises
            // an error.
            if (f.isSupportedType(int(i))) {
                columns.push_back(int(i));
                names << f.fields()[i].name;
            }
        }
    } else {
        for (const QString &name : fields) {
            const int i = FieldOrThrow(f, name);
            columns.push_back(i);
            names << f.fields()[size_t(i)].name;
        }
    }
    f.scan([&](const char *record, qint64) {
        if (Holds(f, record, matches)) {
            QVariantList row;
            for (const int c : columns)
                row << f.decode(record, c);
            m_rows.push_back(row);
        }
        return true;
    });
    m_fields = names;
    m_active = true;
    first();
}

int LedgerQuery::update(const QString &tableName, const QList<LedgerCondition> &set, const QList<LedgerCondition> &where)
{
    clearResult();
    QString path;
    ParadoxFile &f = file(tableName, &path);
    const std::vector<Match> matches = Matches(f, where);
    // The new values, checked against their fields before anything is read.
    QByteArray values(f.recordSize(), '\0');
    std::vector<const ParadoxField *> targets;
    for (const LedgerCondition &c : set) {
        const int i = FieldOrThrow(f, c.field);
        // All new values go into one record image; for a matching row just the bytes of the set
        // fields are copied from it, and the others stay as they were.
        f.encode(values, i, c.value);
        targets.push_back(&f.fields()[size_t(i)]);
    }
    int matched = 0;
    const std::vector<ParadoxChange> changes = f.modify([&](const char *record, QByteArray *after) {
        if (!Holds(f, record, matches))
            return false;
        ++matched;
        for (const ParadoxField *t : targets)
            std::memcpy(after->data() + t->offset, values.constData() + t->offset, size_t(t->length));
        return true;
    });
    m_db.recordsRewritten(path, changes);
    return matched;
}

int LedgerQuery::add(const QString &tableName, const QString &field, double amount, const QList<LedgerCondition> &where, Rows rows)
{
    clearResult();
    QString path;
    ParadoxFile &f = file(tableName, &path);
    const std::vector<Match> matches = Matches(f, where);
    const int target = FieldOrThrow(f, field);
    const int type = f.fields()[size_t(target)].type;
    const bool integral = type == pxfLong || type == pxfShort;
    if (!integral && type != pxfNumber && type != pxfCurrency)
        throw LedgerError(QStringLiteral("Table \"%1\", field \"%2\" is not a number.").arg(f.tableName(), f.fields()[size_t(target)].name));
    // An integer field takes whole amounts: 2 or -2 passes and 2.5 is refused. Infinity and NaN
    // are refused for any field. Tested before modify, so no row is touched.
    if (!std::isfinite(amount) || (integral && amount != std::floor(amount)))
        throw LedgerError(QStringLiteral("Table \"%1\", field \"%2\": %3 cannot be added to it.").arg(f.tableName(), f.fields()[size_t(target)].name).arg(amount));
    int matched = 0;
    const std::vector<ParadoxChange> changes = f.modify(
        [&](const char *record, QByteArray *after) {
            if (!Holds(f, record, matches))
                return false;
            ++matched;
            const QVariant now = f.decode(record, target);
            const double sum = (now.isValid() ? now.toDouble() : 0.0) + amount;
            f.encode(*after, target, integral ? QVariant(qint64(sum)) : QVariant(sum));
            return true;
        },
        rows == Rows::First ? 1 : -1);
    m_db.recordsRewritten(path, changes);
    return matched;
}

int LedgerQuery::remove(const QString &tableName, const QList<LedgerCondition> &where)
{
    clearResult();
    QString path;
    ParadoxFile &f = file(tableName, &path);
    const std::vector<Match> matches = Matches(f, where);
    const int removed = f.removeWhere([&](const char *record) { return Holds(f, record, matches); });
    // Removal takes rows away instead of rewriting them, so open tables are told to refresh and
    // get no list of changes.
    if (removed > 0)
        m_db.tableChanged(path);
    return removed;
}

void LedgerQuery::clearResult()
{
    m_active = false;
    m_fields.clear();
    m_rows.clear();
    m_current = -1;
    m_eof = true;
}

void LedgerQuery::close()
{
    clearResult();
    m_files.clear();
}

void LedgerQuery::first()
{
    m_current = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
}

void LedgerQuery::next()
{
    // At the last row the position stays and eof is set: with 3 rows the third call leaves it on
    // row 2, counted from 0, and value still reads that row.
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
    // An unselected field raises an error even when there are no rows; a known field without a
    // current row gives an invalid value.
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
