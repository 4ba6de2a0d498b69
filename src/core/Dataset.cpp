/*
 * Keeps the rows of one query in memory, with a cursor over them, one edit at a time and writing
 * back through a key field. A fetch fills the column definitions and a row store; a separate list
 * of store indexes decides which rows are seen and in what order, so inserting, deleting and
 * sorting leave the stored rows in place. An edit lives in a buffer that reads of the current row
 * prefer, and post() sends it to the server before the store takes it over. Moving to another row
 * first posts a changed edit or cancels an untouched one. Detail datasets refetch on their
 * master's signals.
 */
#include "Dataset.h"

#include "Database.h"
#include "Errors.h"
#include "NativeSql.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <mysql.h>

#include <algorithm>
#include <optional>
#include <cstring>

namespace {

// Reduces the server's column types to the four kinds that storing, comparing and converting
// branch on. A type not listed here, such as a date, a time or a blob, is handled as Text.
FieldDef::Kind kindOfNativeType(int type)
{
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return FieldDef::Kind::Integer;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return FieldDef::Kind::Decimal;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return FieldDef::Kind::Float;
    default:
        return FieldDef::Kind::Text;
    }
}

// Reads the digits in place because a cell has a length and is not copied into a string first.
// "-42" sets neg, runs v through 4 and 42, and returns -42; no characters at all give 0. The text
// must be an optional sign followed by digits, since other characters are not detected.
qlonglong parseInteger(const char *p, qsizetype len)
{
    qlonglong v = 0;
    bool neg = false;
    qsizetype i = 0;
    if (len > 0 && (p[0] == '-' || p[0] == '+')) {
        neg = p[0] == '-';
        i = 1;
    }
    for (; i < len; ++i)
        v = v * 10 + (p[i] - '0');
    return neg ? -v : v;
}

// A null that still carries its column's type, so a reader can tell an empty number from an empty
// text. Decimal falls under the default: its values travel as text, to keep their exact digits.
QVariant typedNull(FieldDef::Kind kind)
{
    switch (kind) {
    case FieldDef::Kind::Integer: return QVariant(QMetaType::fromType<qlonglong>());
    case FieldDef::Kind::Float: return QVariant(QMetaType::fromType<double>());
    default: return QVariant(QMetaType::fromType<QString>());
    }
}

// Orders two values of one column for sortBy() and locate(). A null sorts before a value and
// equals another null; decimals compare as whole cents rather than as text, where "10.00" would
// come before "9.00"; text ignores case.
int compareValues(const QVariant &a, const QVariant &b, FieldDef::Kind kind)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    switch (kind) {
    case FieldDef::Kind::Integer: {
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldDef::Kind::Decimal: {
        const qint64 x = Money::fromVariant(a).cents(), y = Money::fromVariant(b).cents();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldDef::Kind::Float: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldDef::Kind::Text:
        break;
    }
    return a.toString().compare(b.toString(), Qt::CaseInsensitive);
}

} // namespace

// Taken from typedNull() so that the announced type and the type of a null cannot drift apart. A
// Decimal column therefore reports QString.
QMetaType FieldDef::metaType() const
{
    return typedNull(kind).metaType();
}

// Reads a fixed row, not the current one, through Dataset::value(). While that row is being edited
// the values come from the edit buffer, so calculated fields follow what is being typed.
QVariant RowAccess::value(const QString &field) const
{
    const int fi = m_ds.fieldIndex(field);
    if (fi < 0)
        throw MostrelError(QStringLiteral("%1: Field '%2' not found").arg(m_ds.objectName(), field));
    return m_ds.value(m_row, fi);
}

Money RowAccess::money(const QString &field) const
{
    return Money::fromVariant(value(field));
}

// The dataset's state alone is not enough: while a new row is being inserted, the other rows are
// still read, and for them this must answer false.
bool RowAccess::isInserting() const
{
    return m_ds.state() == Dataset::State::Insert && m_row == m_ds.currentRow();
}

Dataset::Dataset(const QString &name, QObject *parent) : QObject(parent), m_name(name)
{
    setObjectName(name);
}

Dataset::~Dataset() = default;

// --- source -----------------------------------------------------------------

void Dataset::setDatabase(const QString &connectionName)
{
    m_connection = connectionName;
}

// The false keeps this lookup from opening the connection by itself. Opening again after a drop is
// left to EnsureConnection(), which knows whether a unit of work is in progress.
QSqlDatabase Dataset::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

// Only prepares the query; the rows change at the next fetch. Unlike a free query, a table names
// its write table here, so nothing has to be derived from the columns. Values bound for an earlier
// query are dropped, as this text has no placeholders.
void Dataset::setTable(const QString &table, const QString &orderBy)
{
    m_table = table;
    m_orderBy = orderBy;
    m_updateTable = table;
    m_sql = QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table);
    if (!orderBy.isEmpty())
        m_sql += QStringLiteral(" ORDER BY ") + QuoteIdentifier(orderBy);
    m_values.clear();
}

// Clearing the table name has two effects: effectiveSql() no longer adds the master's filter, and
// close() forgets the write table, so the next open derives it from the new columns.
void Dataset::setSql(const QString &sql, const QVariantList &values)
{
    m_sql = sql;
    m_values = values;
    m_table.clear();
}

QString Dataset::tableName() const
{
    return m_table;
}

// Links this dataset to one master at a time, undoing the previous link on both sides first;
// otherwise the old master would go on triggering fetches and settling edits here. A null master
// only unlinks. The master's own list is what settleDetails() walks before it moves.
void Dataset::setMasterLink(Dataset *master, const QString &detailField, const QString &masterField)
{
    if (m_master) {
        disconnect(m_master, nullptr, this, nullptr);
        m_master->m_details.removeAll(this);
    }
    m_master = master;
    m_detailField = detailField;
    m_masterField = masterField;
    if (!master)
        return;
    master->m_details.append(this);
    connect(master, &Dataset::currentChanged, this, &Dataset::masterMoved);
    connect(master, &Dataset::rowsReset, this, &Dataset::masterMoved);
    connect(master, &Dataset::afterPost, this, &Dataset::masterMoved);
}

// The definition is only remembered; fetch() appends it behind the data columns. A field added to
// an open dataset therefore appears with the next fetch.
void Dataset::addCalculatedField(const QString &name, FieldDef::Kind kind, CalcFunction calc)
{
    m_calcDefs.push_back({name, kind, std::move(calc)});
}

// Chooses the text and values for a fetch. A linked table is filtered by the master's current key,
// bound as the only value; a query set with setSql() keeps its own text and values even when a
// master is linked.
QString Dataset::effectiveSql(QVariantList *values) const
{
    if (m_master && !m_table.isEmpty()) {
        *values = {masterValue()};
        QString sql = QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(QuoteIdentifier(m_table), QuoteIdentifier(m_detailField));
        if (!m_orderBy.isEmpty())
            sql += QStringLiteral(" ORDER BY ") + QuoteIdentifier(m_orderBy);
        return sql;
    }
    *values = m_values;
    return m_sql;
}

// Without a master row the answer is a null, not an error. In SQL a comparison with null is never
// true, so the detail then shows no rows.
QVariant Dataset::masterValue() const
{
    if (!m_master || !m_master->isActive() || m_master->isEmpty())
        return QVariant(QMetaType::fromType<qlonglong>());
    return m_master->value(m_masterField);
}

// --- fetching ---------------------------------------------------------------

void Dataset::fetch()
{
    // Raised before the rows are replaced, so that the lookup index built over the old ones is not
    // used again.
    ++m_rowsVersion;
    QVariantList values;
    const QString sql = effectiveSql(&values);
    if (sql.isEmpty())
        throw DatabaseError(QStringLiteral("%1: no query text").arg(m_name));
    // Build into fresh storage: a failed fetch leaves the rows as they were.
    std::vector<FieldDef> oldFields;
    // The old storage also owns the server result that its rows point into, so it has to be kept
    // whole until the new fetch has succeeded.
    Storage oldStore;
    std::vector<quint32> oldOrder;
    const int oldDataFields = m_dataFields;
    m_dataFields = 0;
    m_fields.swap(oldFields);
    std::swap(m_store, oldStore);
    m_order.swap(oldOrder);
    try {
        // Without bound values the plain text can be run and its result read in place. With
        // values, as for each linked detail, the statement is prepared and its cells are copied.
        if (values.isEmpty())
            fetchFast(sql);
        else
            fetchPrepared(sql, values);
    } catch (...) {
        // The calculated functions need no restoring, because m_calcs is rebuilt only after this
        // block.
        m_fields.swap(oldFields);
        std::swap(m_store, oldStore);
        m_order.swap(oldOrder);
        m_dataFields = oldDataFields;
        throw;
    }
    // Data columns get an empty function so that m_calcs and m_fields share one index. Calculated
    // fields follow the data columns: with five columns, the first calculated field has index 5 in
    // both lists.
    m_calcs.assign(m_fields.size(), CalcFunction());
    for (const PendingCalc &c : m_calcDefs) {
        FieldDef def;
        def.name = c.name;
        def.calculated = true;
        def.kind = c.kind;
        def.decimals = c.kind == FieldDef::Kind::Decimal ? 2 : 0;
        m_fields.push_back(def);
        m_calcs.push_back(c.fn);
    }
    // A free query writes to the table its key column comes from. Without that column the name
    // stays empty and writeTable() refuses the write.
    if (m_updateTable.isEmpty()) {
        const int key = fieldIndex(m_keyField);
        if (key >= 0)
            m_updateTable = m_fields[static_cast<size_t>(key)].originTable;
    }
}

// Runs the text and keeps the client library's own result instead of copying each cell. The query
// object is shared into the store at the end, because closing it would free the memory that the
// rows point to.
void Dataset::fetchFast(const QString &sql)
{
    EnsureConnection(database());
    auto q = std::make_shared<QSqlQuery>(database());
    q->setForwardOnly(true);
    if (!q->exec(sql))
        throw StatementError(database(), q->lastError());
    // The driver hands out its native result as a variant. The type name has to be checked before
    // the cast below, since the pointer is only meaningful if it really is a MySQL result.
    const QVariant handle = q->result()->handle();
    const char *type = handle.metaType().name();
    if (!type || (qstrcmp(type, "MYSQL_RES*") != 0 && qstrcmp(type, "st_mysql_res*") != 0)) {
        fetchPrepared(sql, {}); // another driver: the general path
        return;
    }
    MYSQL_RES *res = *static_cast<MYSQL_RES *const *>(handle.constData());
    // A statement that produces no result set, such as an UPDATE, ends up here.
    if (!res)
        throw DatabaseError(QStringLiteral("%1: the statement returned no rows").arg(m_name));
    const unsigned n = mysql_num_fields(res);
    const MYSQL_FIELD *fields = mysql_fetch_fields(res);
    for (unsigned i = 0; i < n; ++i) {
        const MYSQL_FIELD &f = fields[i];
        FieldDef def;
        def.name = QString::fromUtf8(f.name, static_cast<qsizetype>(f.name_length));
        def.kind = kindOfNativeType(f.type);
        def.decimals = static_cast<int>(f.decimals);
        def.autoIncrement = (f.flags & AUTO_INCREMENT_FLAG) != 0;
        def.originTable = QString::fromUtf8(f.org_table, static_cast<qsizetype>(f.org_table_length));
        def.originName = QString::fromUtf8(f.org_name, static_cast<qsizetype>(f.org_name_length));
        // The server gives the width in bytes, the dataset keeps characters. A VARCHAR(50) in a
        // character set of up to four bytes arrives as 200 and becomes 50; an unknown character
        // set counts one byte per character.
        if (def.kind == FieldDef::Kind::Text) {
            const MARIADB_CHARSET_INFO *cs = mariadb_get_charset_by_nr(f.charsetnr);
            const unsigned perChar = cs && cs->char_maxlen > 0 ? cs->char_maxlen : 1;
            def.length = static_cast<int>(f.length / perChar);
        } else if (def.kind == FieldDef::Kind::Decimal) {
            // The reported width includes room for the decimal point and the sign, which are taken
            // off to leave the digits. A signed DECIMAL(10,2) arrives as 12 and gives 12 - 1 - 1 =
            // 10.
            const bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
            def.length = static_cast<int>(f.length) - (def.decimals > 0 ? 1 : 0) - (isUnsigned ? 0 : 1);
        } else {
            def.length = static_cast<int>(f.length);
        }
        m_fields.push_back(def);
    }
    m_dataFields = static_cast<int>(n);
    // The rows stay in the stored result (their pointers live as long as it does);
    // only each row's place and its cells' lengths are noted.
    const auto rows = static_cast<size_t>(mysql_num_rows(res));
    // All lengths go into one flat list, n per row, which saves an allocation for each row. With
    // three columns the third row starts at 6, and its second cell's length is at 7.
    m_store.rows.reserve(rows);
    m_store.lengths.reserve(rows * n);
    m_order.reserve(rows);
    mysql_data_seek(res, 0);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long *lengths = mysql_fetch_lengths(res);
        m_order.push_back(static_cast<quint32>(m_store.rows.size()));
        // The -1 marks a row that still lives in the server's result; cell() and ownCell() test
        // for it. The start of its lengths is taken before they are added below.
        m_store.rows.push_back({row, static_cast<quint32>(m_store.lengths.size()), -1});
        for (unsigned i = 0; i < n; ++i)
            m_store.lengths.push_back(static_cast<quint32>(lengths[i]));
    }
    m_store.result = std::move(q);
}

// The general path, for bound values and for drivers without a native result. It copies each cell
// into the dataset's own storage, so the query can go away when this returns.
void Dataset::fetchPrepared(const QString &sql, const QVariantList &values)
{
    EnsureConnection(database());
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw StatementError(database(), q.lastError());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw StatementError(database(), q.lastError());
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        FieldDef def;
        def.name = f.name();
        def.kind = kindOfNativeType(f.typeID());
        def.length = f.length() < 0 ? 0 : f.length();
        def.decimals = f.precision() < 0 ? 0 : f.precision();
        def.autoIncrement = f.isAutoValue();
        def.originTable = f.tableName();
        def.originName = f.name();
        if (def.kind == FieldDef::Kind::Text && def.length > 0)
            def.length /= 4; // the connection's character set is utf8mb4
        m_fields.push_back(def);
    }
    // Has to be set before the first row is added: appendStorageRow() sizes a row's block by it,
    // and the position of a cell is computed from it.
    m_dataFields = rec.count();
    while (q.next()) {
        const int storage = appendStorageRow();
        m_order.push_back(static_cast<quint32>(storage));
        for (int i = 0; i < rec.count(); ++i)
            storeValue(storage, i, q.value(i));
    }
}

// Adds a row of null cells owned by the dataset and returns its index in the store. The row is not
// visible until the caller puts that index into m_order. The block number is the count of blocks
// before it: with five columns and 10 cells, the new row gets block 2.
int Dataset::appendStorageRow()
{
    const auto block = static_cast<qint32>(m_store.cells.size() / std::max<size_t>(static_cast<size_t>(m_dataFields), 1));
    m_store.cells.resize(m_store.cells.size() + static_cast<size_t>(m_dataFields));
    m_store.rows.push_back({nullptr, 0, block});
    return static_cast<int>(m_store.rows.size()) - 1;
}

// Finds a cell's bytes without copying them. For an own row the place is block times columns plus
// field, so block 2 with five columns and field 3 is cell 13; for a fetched row it is the server's
// pointer and noted length. A null has a negative length, while an empty text has length 0. The
// view must be used before the store changes.
Dataset::CellView Dataset::cell(int storageRow, int fieldIndex) const
{
    const StoredRow &r = m_store.rows[static_cast<size_t>(storageRow)];
    if (r.own >= 0) {
        const Cell &c = m_store.cells[static_cast<size_t>(r.own) * static_cast<size_t>(m_dataFields) + static_cast<size_t>(fieldIndex)];
        return c.length < 0 ? CellView() : CellView{m_store.arena.data() + c.offset, c.length};
    }
    const char *p = r.result[fieldIndex];
    return p ? CellView{p, m_store.lengths[r.lengths + static_cast<size_t>(fieldIndex)]} : CellView();
}

// The cell of a row kept by the dataset itself; a fetched row is copied over first.
Dataset::Cell &Dataset::ownCell(int storageRow, int fieldIndex)
{
    StoredRow &r = m_store.rows[static_cast<size_t>(storageRow)];
    // A fetched row must not be changed inside the server's result, so its first change moves the
    // whole row over. Nulls are skipped and stay null in the copy.
    if (r.own < 0) {
        const auto block = static_cast<qint32>(m_store.cells.size() / std::max<size_t>(static_cast<size_t>(m_dataFields), 1));
        std::vector<Cell> copied(static_cast<size_t>(m_dataFields));
        for (int i = 0; i < m_dataFields; ++i) {
            const CellView v = cell(storageRow, i);
            if (v.length < 0)
                continue;
            copied[static_cast<size_t>(i)] = {static_cast<quint32>(m_store.arena.size()), static_cast<qint32>(v.length)};
            m_store.arena.insert(m_store.arena.end(), v.data, v.data + v.length);
        }
        m_store.cells.insert(m_store.cells.end(), copied.begin(), copied.end());
        // Switched only after the loop, because cell() has to read from the server's result until
        // the last column is copied.
        r = {nullptr, 0, block};
    }
    return m_store.cells[static_cast<size_t>(r.own) * static_cast<size_t>(m_dataFields) + static_cast<size_t>(fieldIndex)];
}

// Stores a value in the same text form the server sends, so storedValue() reads fetched and
// changed cells alike. Raising the version also retires the lookup index.
void Dataset::storeValue(int storageRow, int fieldIndex, const QVariant &value)
{
    ++m_rowsVersion;
    Cell &c = ownCell(storageRow, fieldIndex);
    if (value.isNull() || !value.isValid()) {
        c = Cell();
        return;
    }
    QByteArray bytes;
    switch (m_fields[static_cast<size_t>(fieldIndex)].kind) {
    case FieldDef::Kind::Integer: bytes = QByteArray::number(value.toLongLong()); break;
    // 17 significant digits are enough to bring a double back unchanged from its text.
    case FieldDef::Kind::Float: bytes = QByteArray::number(value.toDouble(), 'g', 17); break;
    case FieldDef::Kind::Decimal:
    case FieldDef::Kind::Text: bytes = value.toString().toUtf8(); break;
    }
    // New bytes go to the end of the arena and the cell is pointed at them; the old ones stay
    // unused until the storage is replaced. Changing "abc" to "abcd" thus never disturbs a
    // neighbouring cell.
    c.offset = static_cast<quint32>(m_store.arena.size());
    c.length = static_cast<qint32>(bytes.size());
    m_store.arena.insert(m_store.arena.end(), bytes.constBegin(), bytes.constEnd());
}

// Turns a cell's text back into a value of the column's kind, ignoring the edit buffer.
// updateRow() depends on that: it needs the value from before the edit.
QVariant Dataset::storedValue(int storageRow, int fieldIndex) const
{
    const FieldDef &def = m_fields[static_cast<size_t>(fieldIndex)];
    const CellView c = cell(storageRow, fieldIndex);
    if (c.length < 0)
        return typedNull(def.kind);
    const char *p = c.data;
    const auto len = static_cast<qsizetype>(c.length);
    switch (def.kind) {
    case FieldDef::Kind::Integer: return QVariant(parseInteger(p, len));
    case FieldDef::Kind::Float: return QVariant(QByteArray(p, len).toDouble());
    // Left as text so that no digit is lost to a double; Money or compareValues() interpret it
    // when needed.
    case FieldDef::Kind::Decimal: return QVariant(QString::fromLatin1(p, len));
    case FieldDef::Kind::Text: break;
    }
    return QVariant(QString::fromUtf8(p, len));
}

// --- lifecycle ----------------------------------------------------------------

void Dataset::open()
{
    if (isActive())
        return;
    // Fetched before the state changes, so a failing query leaves the dataset closed.
    fetch();
    m_current = m_order.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_order.empty();
    setState(State::Browse);
    emitReset();
}

// Drops the rows without posting: a pending edit is given up. The cleared rows and the new state
// are in place before the signals go out, so listeners see an empty, closed dataset.
void Dataset::close()
{
    if (!isActive())
        return;
    m_fields.clear();
    m_calcs.clear();
    m_store = Storage();
    m_order.clear();
    m_order.shrink_to_fit();
    ++m_rowsVersion;
    m_lookup = LookupIndex();
    m_buffer.clear();
    m_assigned.clear();
    m_current = -1;
    m_bof = m_eof = true;
    m_modified = false;
    m_insertedRow = -1;
    m_dataFields = 0;
    // A table set with setTable() stays the write table for the next open. One derived from a
    // query's columns is forgotten, as the query may have changed by then.
    if (m_table.isEmpty())
        m_updateTable.clear();
    setState(State::Inactive);
    emitReset();
}

// Reads the rows again and tries to stay on the same record. Edits in details and in this dataset
// are settled first, since the fetch replaces the rows they belong to. On a closed dataset it
// simply opens.
void Dataset::requery()
{
    if (!isActive()) {
        open();
        return;
    }
    settleDetails();
    checkBrowseMode();
    const int key = fieldIndex(m_keyField);
    // Remembered by key and not by position, because other rows may have been added or deleted on
    // the server since. If the record is gone, the cursor stays on the first row.
    const QVariant currentKey = key >= 0 && m_current >= 0 ? value(m_current, key) : QVariant();
    fetch();
    m_current = m_order.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_order.empty();
    if (!currentKey.isNull()) {
        for (int r = 0; r < recordCount(); ++r)
            if (value(r, key) == currentKey) {
                m_current = r;
                m_bof = r == 0;
                break;
            }
    }
    emitReset();
}

// While the controls are disabled nothing is sent; enableControls() makes up for it with one
// reset.
void Dataset::emitReset()
{
    if (m_disableCount > 0) {
        m_resetPending = true;
        return;
    }
    Q_EMIT rowsReset();
    Q_EMIT currentChanged(m_current);
}

void Dataset::disableControls()
{
    ++m_disableCount;
}

// Calls nest: after two disableControls() only the second call here sends the signals, and a
// surplus call does nothing. The reset goes out whether or not rows changed in between.
void Dataset::enableControls()
{
    if (m_disableCount > 0 && --m_disableCount == 0) {
        m_resetPending = false;
        Q_EMIT rowsReset();
        Q_EMIT currentChanged(m_current);
    }
}

// Fetches the rows of the master's new current row. Unlike requery() it does not look for the
// earlier record, which belongs to the previous master row, and starts at the first one.
void Dataset::masterMoved()
{
    if (!isActive())
        return;
    checkBrowseMode();
    fetch();
    m_current = m_order.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_order.empty();
    emitReset();
}

// --- navigation ---------------------------------------------------------------

void Dataset::setCurrent(int row)
{
    // Listeners, linked details among them, are told only when the row number really changes,
    // which spares them a fetch when first() is called on the first row.
    const bool changed = row != m_current;
    m_current = row;
    if (changed && m_disableCount == 0)
        Q_EMIT currentChanged(row);
    else if (changed)
        m_resetPending = true;
}

void Dataset::first()
{
    settleDetails();
    checkBrowseMode();
    m_bof = true;
    m_eof = m_order.empty();
    setCurrent(m_order.empty() ? -1 : 0);
}

void Dataset::last()
{
    settleDetails();
    checkBrowseMode();
    m_eof = true;
    m_bof = m_order.empty();
    // With no rows this passes -1, the mark for no current row.
    setCurrent(recordCount() - 1);
}

// The end is reached by trying to go past the last row: with three rows, the call on row 2 leaves
// the cursor there and sets m_eof. A loop that runs until the end therefore visits the last row
// too.
void Dataset::next()
{
    settleDetails();
    checkBrowseMode();
    m_bof = false;
    if (m_current + 1 >= recordCount()) {
        m_eof = true;
        return;
    }
    m_eof = false;
    setCurrent(m_current + 1);
}

// The mirror of next(): stepping back from the first row leaves the cursor on it and only sets
// m_bof.
void Dataset::prior()
{
    settleDetails();
    checkBrowseMode();
    m_eof = false;
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    setCurrent(m_current - 1);
}

// A row number outside the list is ignored without an error.
void Dataset::moveTo(int row)
{
    if (row < 0 || row >= recordCount())
        return;
    if (row == m_current && m_state != State::Browse)
        return; // staying on the row being edited keeps the edit
    settleDetails();
    checkBrowseMode();
    // Settling may have cancelled an untouched new row, leaving one row fewer. With three rows and
    // such an insert at 0, moveTo(3) passes the first check, finds three rows left and goes to 2.
    if (row >= recordCount())
        row = recordCount() - 1;
    m_bof = row == 0;
    m_eof = false;
    setCurrent(row);
}

// Maps a column's bytes to row numbers, rebuilt when another column is asked for or m_rowsVersion
// has moved. Code that changes m_order or a stored cell must therefore raise the version, or
// lookups would land on wrong rows. Nulls are left out; -1 means not found.
int Dataset::indexedRow(int fieldIndex, const QByteArray &wanted) const
{
    if (m_lookup.field != fieldIndex || m_lookup.version != m_rowsVersion) {
        m_lookup.firstRow.clear();
        m_lookup.firstRow.reserve(recordCount());
        for (int r = 0; r < recordCount(); ++r) {
            const CellView c = cell(storageRow(r), fieldIndex);
            if (c.length < 0)
                continue;
            const QByteArray key(c.data, static_cast<qsizetype>(c.length));
            if (!m_lookup.firstRow.contains(key))
                m_lookup.firstRow.insert(key, r); // the first row in the current order, as a scan finds it
        }
        m_lookup.field = fieldIndex;
        m_lookup.version = m_rowsVersion;
    }
    return m_lookup.firstRow.value(wanted, -1);
}

// Moves to the first matching row and returns true, or returns false and leaves the cursor alone.
// An exact text search compares stored bytes; calculated fields, other kinds and the two options
// go through value(), row by row.
bool Dataset::locate(const QString &field, const QVariant &value, int options)
{
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw MostrelError(QStringLiteral("%1: Field '%2' not found").arg(m_name, field));
    // Settled before the search, as the stored bytes compared below do not include what is still
    // in the edit buffer.
    checkBrowseMode();
    const FieldDef &def = m_fields[static_cast<size_t>(fi)];
    const bool caseless = options & CaseInsensitive;
    const bool partial = options & PartialKey;
    const int n = recordCount();
    if (def.kind == FieldDef::Kind::Text && !def.calculated && !caseless && !partial && !value.isNull()) {
        // The till's barcode lookup: compare bytes in place, or, over many rows,
        // through an index of the column built at the first lookup.
        const QByteArray wanted = value.toString().toUtf8();
        if (n >= kIndexedFrom) {
            const int row = indexedRow(fi, wanted);
            if (row < 0)
                return false;
            moveTo(row);
            return true;
        }
        for (int r = 0; r < n; ++r) {
            const CellView c = cell(storageRow(r), fi);
            // A null cell has a negative length and so never equals the wanted size, not even for
            // an empty text.
            if (c.length == wanted.size()
                && std::memcmp(c.data, wanted.constData(), static_cast<size_t>(c.length)) == 0) {
                moveTo(r);
                return true;
            }
        }
        return false;
    }
    // With an option set, numbers are compared as text too: a partial search for 12 finds 125.
    const QString wantedText = value.toString();
    for (int r = 0; r < n; ++r) {
        const QVariant v = this->value(r, fi);
        bool match = false;
        if (def.kind == FieldDef::Kind::Text || partial || caseless) {
            if (v.isNull())
                match = value.isNull();
            else {
                const QString s = v.toString();
                const Qt::CaseSensitivity cs = caseless ? Qt::CaseInsensitive : Qt::CaseSensitive;
                match = partial ? s.startsWith(wantedText, cs) : s.compare(wantedText, cs) == 0;
            }
        } else {
            // The wanted value is converted to the column's kind first, so the text "7" finds the
            // number 7; text that is no number raises ConversionError. A null finds nothing here,
            // unlike in the text branch.
            match = !v.isNull() && !value.isNull() && compareValues(v, toFieldValue(fi, value), def.kind) == 0;
        }
        if (match) {
            moveTo(r);
            return true;
        }
    }
    return false;
}

// --- fields -------------------------------------------------------------------

int Dataset::fieldIndex(const QString &name) const
{
    // Names are compared without case and the first match wins, so when a join returns two columns
    // of the same name, the later one is not reachable by name.
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QStringList Dataset::fieldNames() const
{
    QStringList names;
    for (const FieldDef &f : m_fields)
        names << f.name;
    return names;
}

QVariant Dataset::value(const QString &field) const
{
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw MostrelError(QStringLiteral("%1: Field '%2' not found").arg(m_name, field));
    return value(fi);
}

// Without a current row a known field gives a typed null, so a form bound to an empty dataset
// shows empty fields and gets no error.
QVariant Dataset::value(int fieldIndex) const
{
    if (m_current < 0)
        return fieldIndex >= 0 && fieldIndex < fieldCount() ? typedNull(m_fields[static_cast<size_t>(fieldIndex)].kind) : QVariant();
    return value(m_current, fieldIndex);
}

// A calculated field is computed at each read and not stored. Its function may read other fields
// of the row, calculated ones included, but not itself, directly or in a circle: that would
// recurse without end.
QVariant Dataset::value(int row, int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= fieldCount() || row < 0 || row >= recordCount())
        return QVariant();
    if (m_fields[static_cast<size_t>(fieldIndex)].calculated)
        return m_calcs[static_cast<size_t>(fieldIndex)](RowAccess(*this, row));
    return bufferOrStored(row, fieldIndex);
}

// The row being edited is read from the buffer, which has data columns only; calculated fields
// must be dealt with before coming here, as value() does.
QVariant Dataset::bufferOrStored(int row, int fieldIndex) const
{
    if ((m_state == State::Edit || m_state == State::Insert) && row == m_current)
        return m_buffer[static_cast<size_t>(fieldIndex)];
    return storedValue(storageRow(row), fieldIndex);
}

// Brings a value into the form the buffer and the store expect for the column, or raises
// ConversionError. Numbers given as text are trimmed; text for a Text column keeps its spaces.
QVariant Dataset::toFieldValue(int fieldIndex, const QVariant &value) const
{
    const FieldDef &def = m_fields[static_cast<size_t>(fieldIndex)];
    if (!value.isValid() || value.isNull())
        return typedNull(def.kind);
    const bool isText = value.typeId() == QMetaType::QString;
    const QString text = isText ? value.toString().trimmed() : QString();
    // A number field that the user has emptied becomes null, not 0 or a conversion error. For a
    // Text column an empty text remains an empty text.
    if (isText && text.isEmpty() && def.kind != FieldDef::Kind::Text)
        return typedNull(def.kind);
    switch (def.kind) {
    case FieldDef::Kind::Integer: {
        // Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3 and -2.5
        // becomes -3. The text "2.5" is refused below instead.
        if (value.typeId() == QMetaType::Double)
            return QVariant(static_cast<qlonglong>(std::llround(value.toDouble())));
        bool ok = false;
        const qlonglong v = isText ? text.toLongLong(&ok) : value.toLongLong(&ok);
        if (!ok)
            throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(value.toString()));
        return QVariant(v);
    }
    case FieldDef::Kind::Decimal: {
        if (value.metaType() == QMetaType::fromType<Money>())
            return QVariant(value.value<Money>().toString());
        // Written with the column's number of decimals, so 2.5 in a column with two becomes "2.50"
        // and a double's stray digits do not reach the server.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return QVariant(QString::number(value.toDouble(), 'f', std::max(def.decimals, 0)));
        const QString t = isText ? text : value.toString();
        bool ok = false;
        // The double only proves that the text is a number and is then dropped; the text itself is
        // kept, with its exact digits.
        QLocale::c().toDouble(t, &ok);
        if (!ok)
            throw ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(value.toString()));
        return QVariant(t);
    }
    case FieldDef::Kind::Float: {
        bool ok = false;
        const double v = isText ? QLocale::c().toDouble(text, &ok) : value.toDouble(&ok);
        if (!ok)
            throw ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(value.toString()));
        return QVariant(v);
    }
    case FieldDef::Kind::Text:
        break;
    }
    if (value.metaType() == QMetaType::fromType<Money>())
        return QVariant(value.value<Money>().toString());
    return QVariant(value.toString());
}

// Changes the edit buffer only; nothing reaches the store or the server before post(). The caller
// must have called edit(), insert() or append() first.
void Dataset::setValue(const QString &field, const QVariant &value)
{
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw MostrelError(QStringLiteral("%1: Field '%2' not found").arg(m_name, field));
    if (m_state != State::Edit && m_state != State::Insert)
        throw MostrelError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(m_name));
    if (m_fields[static_cast<size_t>(fi)].calculated)
        throw MostrelError(QStringLiteral("%1: Field '%2' cannot be modified").arg(m_name, field));
    m_buffer[static_cast<size_t>(fi)] = toFieldValue(fi, value);
    // Marks the column for the statement, even if the new value equals the old one; updateRow()
    // sorts those out later.
    m_assigned[static_cast<size_t>(fi)] = true;
    m_modified = true;
    if (m_disableCount == 0)
        Q_EMIT rowChanged(m_current);
}

// --- editing ------------------------------------------------------------------

void Dataset::requireWritable() const
{
    if (!isActive())
        throw MostrelError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(m_name));
    if (m_readOnly)
        throw MostrelError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(m_name));
}

void Dataset::setState(State s)
{
    if (s == m_state)
        return;
    // The new state is in place before the signal, so a listener that reads the dataset gets
    // values that fit it.
    m_state = s;
    Q_EMIT stateChanged(s);
}

// Common part of insert() and append(). The row is added at the end of the store and becomes
// visible at the wanted position through m_order. Nothing is sent to the server before post().
void Dataset::startNewRow(int position)
{
    requireWritable();
    settleDetails();
    checkBrowseMode();
    // Checked only after the earlier edit is settled, because cancelling an untouched new row
    // shortens the list.
    if (position < 0 || position > recordCount())
        position = recordCount();
    const int storage = appendStorageRow();
    m_order.insert(m_order.begin() + position, static_cast<quint32>(storage));
    ++m_rowsVersion;
    m_buffer.assign(static_cast<size_t>(m_dataFields), QVariant());
    for (int i = 0; i < m_dataFields; ++i)
        m_buffer[static_cast<size_t>(i)] = typedNull(m_fields[static_cast<size_t>(i)].kind);
    // A column that stays unassigned is left out of the INSERT, so the server fills in its
    // default.
    m_assigned.assign(static_cast<size_t>(m_dataFields), false);
    m_insertedRow = position;
    m_current = position;
    m_bof = m_eof = false;
    // Has to come before the defaults: setValue() refuses to work outside Edit and Insert.
    setState(State::Insert);
    if (m_master) {
        const int fi = fieldIndex(m_detailField);
        if (fi >= 0) {
            // The link to the master is fixed when the row is started, so the row is posted under
            // that master even though its other fields are filled in later.
            m_buffer[static_cast<size_t>(fi)] = toFieldValue(fi, masterValue());
            m_assigned[static_cast<size_t>(fi)] = true;
        }
    }
    if (m_onNewRecord)
        m_onNewRecord(*this);
    m_modified = false; // defaults alone do not make a row worth keeping
    if (m_disableCount == 0) {
        Q_EMIT rowInserted(position);
        Q_EMIT currentChanged(position);
    } else {
        m_resetPending = true;
    }
}

// The new row takes the current row's place and pushes it down by one; in an empty dataset it
// becomes row 0.
void Dataset::insert()
{
    startNewRow(m_current < 0 ? 0 : m_current);
}

void Dataset::append()
{
    startNewRow(recordCount());
}

// Loads the current row into the buffer. On an empty dataset it starts a new row, so typing into
// an empty form works, and during an edit or insert it does nothing, which keeps what was already
// entered.
void Dataset::edit()
{
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    requireWritable();
    if (isEmpty()) {
        append();
        return;
    }
    m_buffer.assign(static_cast<size_t>(m_dataFields), QVariant());
    for (int i = 0; i < m_dataFields; ++i)
        m_buffer[static_cast<size_t>(i)] = storedValue(storageRow(m_current), i);
    m_assigned.assign(static_cast<size_t>(m_dataFields), false);
    m_modified = false;
    setState(State::Edit);
}

// Ends an edit before something that needs settled rows. The error of a failing post() passes
// through, so the caller's move or fetch does not happen and the edit stays open.
void Dataset::checkBrowseMode()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

QString Dataset::writeTable() const
{
    if (m_updateTable.isEmpty())
        throw MostrelError(QStringLiteral("%1: rows of this query cannot be written back").arg(m_name));
    return m_updateTable;
}

// An invalid variant has no type; it goes to the server as a null of the column's kind.
QVariant Dataset::bindValue(int fieldIndex, const QVariant &value) const
{
    if (value.isNull() || !value.isValid())
        return typedNull(m_fields[static_cast<size_t>(fieldIndex)].kind);
    return value;
}

void Dataset::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // The rows held here change only once the write is committed: a write that
    // fails (refused, or lost with its connection) leaves the row as it was and
    // the change in the edit buffer, to be saved again or given up.
    if (m_state == State::Insert) {
        QVariant keyValue;
        std::vector<std::pair<int, QVariant>> stored;
        // The new row is read back inside the same guarded write, so with a write check in place
        // the insert, its key and the read share one unit of work.
        guardedWrite(RowWrite::Insert, [&] {
            keyValue = insertRow();
            if (keyValue.isValid() && !keyValue.isNull())
                stored = readRow(keyValue); // the server's defaults of columns left unset
        });
        keepInserted(keyValue, stored);
    } else {
        guardedWrite(RowWrite::Update, [this] { updateRow(); });
        // Columns that were not assigned still hold what edit() loaded, so only the assigned ones
        // are copied to the store.
        const int storage = storageRow(m_current);
        for (int i = 0; i < m_dataFields; ++i)
            if (m_assigned[static_cast<size_t>(i)])
                storeValue(storage, i, m_buffer[static_cast<size_t>(i)]);
    }
    m_modified = false;
    m_insertedRow = -1;
    // Listeners are told after the store is up to date, because from here on the row is read from
    // the store and no longer from the buffer.
    setState(State::Browse);
    if (m_disableCount == 0) {
        Q_EMIT rowChanged(m_current);
        Q_EMIT afterPost();
    }
}

// Sends the new row and returns its key: the one entered, or the number the server generated.
// Without the key field in the query the result is invalid, and post() then skips reading the row
// back.
QVariant Dataset::insertRow()
{
    const QString table = writeTable();
    QStringList columns, marks;
    QVariantList values;
    for (int i = 0; i < m_dataFields; ++i) {
        const FieldDef &def = m_fields[static_cast<size_t>(i)];
        // Leaves out unassigned columns, computed expressions, which have no origin name, and
        // columns joined in from other tables. If none is left, the statement reads INSERT INTO
        // `t` () VALUES (), which gives a row of defaults.
        if (!m_assigned[static_cast<size_t>(i)] || def.originName.isEmpty()
            || def.originTable.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        columns << QuoteIdentifier(def.originName);
        marks << QStringLiteral("?");
        values << bindValue(i, m_buffer[static_cast<size_t>(i)]);
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(QuoteIdentifier(table), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // Prepared once per connection: a till adds its lines with the same statement all day.
    NativeStatement &q = NativeSql::statement(database(), sql);
    q.exec(values);
    const int key = fieldIndex(m_keyField);
    if (key < 0)
        return QVariant();
    const QVariant keyValue = m_buffer[static_cast<size_t>(key)];
    // A key that was never assigned, or assigned as null, was numbered by the server.
    if (keyValue.isNull() || !m_assigned[static_cast<size_t>(key)])
        return QVariant(static_cast<qlonglong>(q.insertId()));
    return keyValue;
}

// Fills the store in three passes, each overriding the one before: the buffer, the key, then the
// row as the server holds it. The last pass brings in defaults of unset columns; it is empty when
// no key was available.
void Dataset::keepInserted(const QVariant &keyValue, const std::vector<std::pair<int, QVariant>> &stored)
{
    const int storage = storageRow(m_current);
    for (int i = 0; i < m_dataFields; ++i)
        storeValue(storage, i, m_buffer[static_cast<size_t>(i)]);
    const int key = fieldIndex(m_keyField);
    if (key >= 0 && keyValue.isValid() && !keyValue.isNull())
        storeValue(storage, key, keyValue.toLongLong());
    for (const auto &[field, value] : stored)
        storeValue(storage, field, value);
}

// Sends only the columns whose value differs from the stored one, so a change another session made
// to other columns of the row is not overwritten with old values.
void Dataset::updateRow()
{
    const QString table = writeTable();
    const int key = fieldIndex(m_keyField);
    if (key < 0)
        throw MostrelError(QStringLiteral("%1: no key field %2").arg(m_name, m_keyField));
    const int storage = storageRow(m_current);
    QStringList sets;
    QVariantList values;
    for (int i = 0; i < m_dataFields; ++i) {
        const FieldDef &def = m_fields[static_cast<size_t>(i)];
        if (!m_assigned[static_cast<size_t>(i)] || def.originName.isEmpty()
            || def.originTable.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        const QVariant before = storedValue(storage, i);
        const QVariant after = m_buffer[static_cast<size_t>(i)];
        // Null and empty text both read as "", so the null state is compared too; otherwise
        // emptying a null field to "" would be lost. Decimals compare as text: 5.5 against 5.50
        // counts as a change and is written.
        if (before.isNull() == after.isNull() && before.toString() == after.toString())
            continue;
        sets << QuoteIdentifier(def.originName) + QStringLiteral(" = ?");
        values << bindValue(i, after);
    }
    if (sets.isEmpty())
        return;
    // The row is found by its stored key, not the one in the buffer, so an edit that changes the
    // key itself still reaches the right row.
    values << storedValue(storage, key);
    NativeSql::exec(database(), QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                    .arg(QuoteIdentifier(table), sets.join(QStringLiteral(", ")),
                                         QuoteIdentifier(m_fields[static_cast<size_t>(key)].originName)),
                    values);
}

// Runs the caller's write check and the write in one unit of work, so what the check found or
// locked still holds when the row is written. Without a check the write runs directly.
void Dataset::guardedWrite(RowWrite kind, const std::function<void()> &write)
{
    if (!m_writeCheck) {
        write();
        return;
    }
    const QSqlDatabase db = database();
    std::optional<Transaction> unit;
    // A second transaction on the connection would be refused, so a unit the caller already opened
    // is used and left for that caller to commit. One begun here rolls back by itself if the check
    // or the write throws.
    if (!Transaction::isOpenOn(db))
        unit.emplace(db);
    m_writeCheck(*this, kind);
    write();
    if (unit)
        unit->commit();
}

// Posts or cancels open edits in the details before the master leaves its row; their fetch after
// the move would replace the rows being edited. A detail that was destroyed leaves a null pointer
// in the list and is skipped.
void Dataset::settleDetails()
{
    for (const QPointer<Dataset> &d : std::as_const(m_details))
        if (d && d->isActive())
            d->checkBrowseMode();
}

// Reads the written row back by its key and pairs each value with its field index, for the columns
// of the write table only. The key field must exist, which insertRow() ensures by returning a
// valid key. If no row is found the result is empty.
std::vector<std::pair<int, QVariant>> Dataset::readRow(const QVariant &keyValue) const
{
    const QString table = writeTable();
    const int key = fieldIndex(m_keyField);
    QStringList columns;
    std::vector<int> indexes;
    for (int i = 0; i < m_dataFields; ++i) {
        const FieldDef &def = m_fields[static_cast<size_t>(i)];
        if (def.originName.isEmpty() || def.originTable.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        columns << QuoteIdentifier(def.originName);
        indexes.push_back(i);
    }
    NativeStatement &q = NativeSql::statement(database(), QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                                              .arg(columns.join(QStringLiteral(", ")), QuoteIdentifier(table),
                                                                   QuoteIdentifier(m_fields[static_cast<size_t>(key)].originName)));
    q.exec({keyValue});
    std::vector<std::pair<int, QVariant>> row;
    if (q.next()) {
        for (size_t c = 0; c < indexes.size(); ++c)
            row.emplace_back(indexes[c], q.value(static_cast<int>(c)));
    }
    // Reads on to the end, so the statement, which is kept for reuse, is not left partway through
    // its result.
    while (q.next()) {
    }
    return row;
}

// Gives up the edit without touching the server. For a new row only its entry in m_order goes; its
// place in the store stays unused until the next fetch.
void Dataset::cancel()
{
    if (m_state == State::Insert) {
        const int row = m_insertedRow;
        m_order.erase(m_order.begin() + row);
        ++m_rowsVersion;
        m_insertedRow = -1;
        m_modified = false;
        // The row that moved up becomes current, or the new last one: cancelling a row appended as
        // number 3 leaves three rows and the cursor on 2. An empty list gives -1.
        m_current = std::min(row, recordCount() - 1);
        m_eof = m_order.empty();
        setState(State::Browse);
        if (m_disableCount == 0) {
            Q_EMIT rowRemoved(row);
            Q_EMIT currentChanged(m_current);
        } else {
            m_resetPending = true;
        }
        return;
    }
    if (m_state == State::Edit) {
        // Nothing has to be restored, as the store was never changed; outside Edit and Insert the
        // buffer is simply no longer read.
        m_modified = false;
        setState(State::Browse);
        if (m_disableCount == 0)
            Q_EMIT rowChanged(m_current);
    }
}

// Deletes the current row on the server, then here. A new row that was never posted is only
// cancelled, with no statement sent. An open edit is cancelled first, so the key bound below is
// the stored one.
void Dataset::remove()
{
    requireWritable();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    if (m_current < 0)
        throw MostrelError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(m_name));
    const int key = fieldIndex(m_keyField);
    if (key < 0)
        throw MostrelError(QStringLiteral("%1: no key field %2").arg(m_name, m_keyField));
    guardedWrite(RowWrite::Delete, [&] {
        NativeSql::exec(database(), QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                        .arg(QuoteIdentifier(writeTable()), QuoteIdentifier(m_fields[static_cast<size_t>(key)].originName)),
                        {value(m_current, key)});
    });
    // Reached only when the delete succeeded; an error leaves the row in the list. The cursor then
    // stands on the following row, or on the last one if the end was deleted.
    const int row = m_current;
    m_order.erase(m_order.begin() + row);
    ++m_rowsVersion;
    m_current = std::min(row, recordCount() - 1);
    m_eof = m_order.empty();
    if (m_disableCount == 0) {
        Q_EMIT rowRemoved(row);
        Q_EMIT currentChanged(m_current);
    } else {
        m_resetPending = true;
    }
}

QString Dataset::stateText(State s)
{
    switch (s) {
    case State::Browse: return QStringLiteral("Browse");
    case State::Edit: return QStringLiteral("Edit");
    case State::Insert: return QStringLiteral("Insert");
    case State::Inactive: break;
    }
    return QStringLiteral("Other state");
}

QString Dataset::stateText() const
{
    return stateText(m_state);
}

// Sorts the rows in memory by rearranging m_order; no query is run and the next fetch brings back
// the query's own order. The cursor stays on the same record.
void Dataset::sortBy(const QString &field, Qt::SortOrder order)
{
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw MostrelError(QStringLiteral("%1: Field '%2' not found").arg(m_name, field));
    checkBrowseMode();
    const int currentStorage = m_current >= 0 ? storageRow(m_current) : -1;
    const FieldDef::Kind kind = m_fields[static_cast<size_t>(fi)].kind;
    std::vector<quint32> rows = m_order;
    // Values are read once before sorting, which matters for calculated fields. The list is
    // indexed by store position and sized by the store, which can hold more rows than m_order
    // after deletions.
    std::vector<QVariant> keys(m_store.rows.size());
    for (int r = 0; r < recordCount(); ++r)
        keys[static_cast<size_t>(storageRow(r))] = value(r, fi);
    std::stable_sort(rows.begin(), rows.end(), [&](quint32 a, quint32 b) {
        const int c = compareValues(keys[a], keys[b], kind);
        // Descending turns the comparison around instead of reversing the result, so rows with
        // equal values keep their order both ways. Nulls come first ascending and last descending.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    m_order = std::move(rows);
    ++m_rowsVersion;
    // Found again by store position, which sorting does not change, while its row number does.
    m_current = -1;
    for (int r = 0; r < recordCount(); ++r)
        if (storageRow(r) == currentStorage)
            m_current = r;
    if (m_current < 0 && !m_order.empty())
        m_current = 0;
    emitReset();
}
