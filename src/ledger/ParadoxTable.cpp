/*
 * Holds a whole Paradox table in memory and gives it a cursor with browse, edit and insert states.
 * open() reads the records into m_rows; rebuildView() filters, links and sorts them into m_view, a
 * list of indexes into m_rows, and m_current is a position in m_view. Reads in browse state come
 * from that snapshot, while edit() and startNewRow() work on m_buffer until post() writes it
 * through ParadoxFile. Navigation and most setters first call checkBrowseMode(), which posts or
 * drops a pending row. A detail table rebuilds its view on its master's signals.
 */
#include "ledger/ParadoxTable.h"

#include "core/DateCodes.h"
#include "ledger/LedgerError.h"
#include "ledger/ParadoxDatabase.h"

#include "ledger/Pxlib.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Several column types can serve one kind: an integer may be stored as long, short or
// autoincrement, a float as number or currency. Text must be a pxfAlpha column; its width is
// checked apart, in checkRequiredFields().
bool KindAccepts(LedgerFieldSpec::Kind kind, int type)
{
    switch (kind) {
    case LedgerFieldSpec::Kind::Integer: return type == pxfLong || type == pxfShort || type == pxfAutoInc;
    case LedgerFieldSpec::Kind::Text: return type == pxfAlpha;
    case LedgerFieldSpec::Kind::Float: return type == pxfNumber || type == pxfCurrency;
    case LedgerFieldSpec::Kind::Logical: return type == pxfLogical;
    case LedgerFieldSpec::Kind::Date: return type == pxfDate;
    case LedgerFieldSpec::Kind::DateTime: return type == pxfTimestamp;
    }
    return false;
}

// Gives the wording for what the program needs in the mismatch message of checkRequiredFields();
// only text carries a width, as in text(20).
QString KindName(const LedgerFieldSpec &spec)
{
    switch (spec.kind) {
    case LedgerFieldSpec::Kind::Integer: return QStringLiteral("integer");
    case LedgerFieldSpec::Kind::Text: return QStringLiteral("text(%1)").arg(spec.width);
    case LedgerFieldSpec::Kind::Float: return QStringLiteral("float");
    case LedgerFieldSpec::Kind::Logical: return QStringLiteral("logical");
    case LedgerFieldSpec::Kind::Date: return QStringLiteral("date");
    case LedgerFieldSpec::Kind::DateTime: return QStringLiteral("date-time");
    }
    return QString();
}

// Nulls first, texts without regard to case (case breaks ties), others by value.
int CompareValues(const QVariant &a, const QVariant &b)
{
    // With a null on either side the validity flags decide: null against a value gives 0 - 1 = -1,
    // so the null sorts first, and two nulls give 0 and count as equal.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    // The type of a alone picks the comparison, so both values must come from the same kind of
    // field; otherwise b is converted to a's type.
    switch (a.typeId()) {
    case QMetaType::QString: {
        const int c = a.toString().compare(b.toString(), Qt::CaseInsensitive);
        // Because case breaks the tie, the result is 0 only for identical texts. Sorting puts
        // "abc" and "ABC" side by side, but a master link on a text field does not join them.
        return c != 0 ? c : a.toString().compare(b.toString(), Qt::CaseSensitive);
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QDate: {
        const QDate x = a.toDate(), y = b.toDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QDateTime: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QTime: {
        const QTime x = a.toTime(), y = b.toTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Integers and logicals both arrive here; a logical converts to 0 or 1, so False sorts before
    // True.
    default: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
}

} // namespace

// Registers with the database object, which is kept by reference and used again in the destructor,
// so it must outlive this table.
ParadoxTable::ParadoxTable(ParadoxDatabase &database, const QString &name, const QString &tableName, QObject *parent)
    : QObject(parent), m_db(database), m_name(name), m_tableName(tableName)
{
    m_db.attach(this);
}

ParadoxTable::~ParadoxTable()
{
    // Closing comes first, while the links still stand: closed() reaches the details, which find
    // their master inactive and empty their views.
    close();
    m_db.detach(this);
    if (m_master)
        m_master->m_details.removeAll(this);
    // The details outlive this master, so their pointers to it are cleared; rebuildView() would
    // otherwise follow a dangling one.
    for (ParadoxTable *d : std::as_const(m_details))
        d->m_master = nullptr;
}

// --- definition ---------------------------------------------------------------

namespace {
// Guards the settings that open() reads once, such as sharing, the field subset and the required
// fields, and the master link; a change while open is refused with LedgerError.
void RequireClosed(const ParadoxTable &t)
{
    if (t.isActive())
        throw LedgerError(QStringLiteral("Cannot perform this operation on the open dataset \"%1\".").arg(t.name()));
}
} // namespace

void ParadoxTable::setExclusive(bool exclusive)
{
    RequireClosed(*this);
    m_exclusive = exclusive;
}

void ParadoxTable::setReadOnly(bool readOnly)
{
    RequireClosed(*this);
    m_readOnly = readOnly;
}

void ParadoxTable::setFieldSubset(const QStringList &fields)
{
    RequireClosed(*this);
    m_subset = fields;
}

void ParadoxTable::setRequiredFields(const QList<LedgerFieldSpec> &fields)
{
    RequireClosed(*this);
    m_required = fields;
}

// Nothing is checked here. startNewRow() looks up the field and encodes the value, so a wrong name
// or an unfit value raises only when a row is begun. Defaults are applied in the order they were
// added, so the later of two for one field wins.
void ParadoxTable::setDefault(const QString &field, const QVariant &value)
{
    m_defaults.emplace_back(field, value);
}

void ParadoxTable::setDisplayFormat(const QString &field, const QString &format)
{
    // Keyed in lower case because displayText() looks the format up by the lowered field name.
    m_formats[field.toLower()] = format;
}

// An index name and a list of index fields exclude each other: setting one clears the other. On an
// open table the order changes at once and the cursor stays on its record, found again by its
// offset.
void ParadoxTable::setIndexName(const QString &indexName)
{
    m_indexName = indexName;
    m_indexFieldNames.clear();
    if (isActive()) {
        // Must come before bookmark(): posting a new row makes that row current, and its offset is
        // the one to keep.
        checkBrowseMode();
        resolveOrder();
        rebuildView(bookmark());
    }
}

// Takes field names separated by semicolons, so "Name;Date" sorts by Name and then by Date. An
// empty text leaves the rows in file order.
void ParadoxTable::setIndexFieldNames(const QString &fields)
{
    m_indexFieldNames = fields;
    m_indexName.clear();
    if (isActive()) {
        checkBrowseMode();
        resolveOrder();
        rebuildView(bookmark());
    }
}

void ParadoxTable::setFilter(const QString &filter)
{
    if (isActive()) {
        checkBrowseMode();
        // Parsed before anything is stored, so a filter that is refused leaves the old text and
        // terms in force.
        m_filterTerms = parseFilter(filter);
        m_filterText = filter;
        if (m_filtered)
            rebuildView(-1);
    } else {
        // The terms need the field list of the file, so on a closed table only the text is kept;
        // open() parses it and raises if it is wrong.
        m_filterText = filter;
    }
}

void ParadoxTable::setFiltered(bool filtered)
{
    if (m_filtered == filtered)
        return;
    m_filtered = filtered;
    if (isActive()) {
        checkBrowseMode();
        rebuildView(-1);
    }
}

// Makes this table show only the rows whose detailField equals masterField in the master's current
// row. Passing a null master removes the link. The fields are not checked here but when the view
// is built.
void ParadoxTable::setMasterLink(ParadoxTable *master, const QString &detailField, const QString &masterField)
{
    RequireClosed(*this);
    if (m_master)
        m_master->m_details.removeAll(this);
    m_master = master;
    m_detailField = detailField;
    m_masterField = masterField;
    if (!master)
        return;
    master->m_details << this;
    // One handler serves the three signals because each can change which master value applies: the
    // cursor moved, the rows changed or the master closed. With this as the context object, Qt
    // drops the connections when the detail is destroyed.
    const auto follow = [this] { masterMoved(); };
    connect(master, &ParadoxTable::scrolled, this, follow);
    connect(master, &ParadoxTable::rowsChanged, this, follow);
    connect(master, &ParadoxTable::closed, this, follow);
}

// Accepts only comparisons of an integer field with a whole number, joined by the word "or" with
// blanks around it. "Kind=1 or Kind=3" gives two terms, and a row passes when one of them matches.
// A blank text gives no terms, which lets all rows through.
std::vector<ParadoxTable::FilterTerm> ParadoxTable::parseFilter(const QString &text) const
{
    std::vector<FilterTerm> terms;
    if (text.trimmed().isEmpty())
        return terms;
    static const QRegularExpression orWord(QStringLiteral("\\s+or\\s+"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression term(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*(-?\\d+)\\s*$"));
    const QStringList parts = text.split(orWord);
    for (const QString &p : parts) {
        const QRegularExpressionMatch m = term.match(p);
        if (!m.hasMatch())
            throw LedgerError(QStringLiteral("Dataset \"%1\": the filter \"%2\" is not one the program understands.").arg(m_name, text));
        FilterTerm t;
        // Passing false ignores the field subset, so a filter may name a field that the dataset
        // does not show. The index order and the detail link look up their fields in the same way.
        t.field = fieldIndexOrThrow(m.captured(1), false);
        const int type = m_file->fields()[size_t(t.field)].type;
        if (type != pxfLong && type != pxfShort && type != pxfAutoInc)
            throw LedgerError(QStringLiteral("Dataset \"%1\": the filter \"%2\" compares a field that is not an integer.").arg(m_name, text));
        bool ok = false;
        // The pattern allows any number of digits, so the range is tested here: 2147483647 passes,
        // 2147483648 raises.
        t.value = m.captured(2).toInt(&ok);
        if (!ok)
            throw LedgerError(QStringLiteral("Dataset \"%1\": the filter \"%2\" holds a number out of range.").arg(m_name, text));
        terms.push_back(t);
    }
    return terms;
}

// --- lifecycle ----------------------------------------------------------------

void ParadoxTable::open()
{
    if (isActive())
        return;
    // Whatever fails in this block, the file is closed again, which drops its open lock, and the
    // state is still Inactive, so open() can be tried again.
    try {
        m_file = std::make_unique<ParadoxFile>(m_db.tablePath(m_tableName), m_tableName,
                                               m_exclusive ? ParadoxFile::Sharing::Exclusive : ParadoxFile::Sharing::Shared,
                                               m_readOnly);
        checkRequiredFields();
        // Keyed by field index for clipWidth(). checkRequiredFields() has already proved that
        // these names exist, so fieldIndex() cannot give -1 here.
        m_clipWidths.clear();
        for (const LedgerFieldSpec &spec : std::as_const(m_required))
            if (spec.clipped)
                m_clipWidths[m_file->fieldIndex(spec.name)] = spec.width;
        for (const QString &f : std::as_const(m_subset))
            if (m_file->fieldIndex(f) < 0)
                throw LedgerError(QStringLiteral("Table \"%1\" has no field \"%2\", which the program needs.").arg(m_tableName, f));
        // The filter and the order are resolved before the records are read, so a wrong name
        // raises without reading the table.
        m_filterTerms = parseFilter(m_filterText);
        resolveOrder();
        // The record bytes are moved, not copied, into m_rows. From here on reads use this
        // snapshot; changes made elsewhere show only after refresh(), takeRewrites() or the reload
        // in remove().
        std::vector<ParadoxRecord> records = m_file->readAll();
        m_rows.clear();
        m_rows.reserve(records.size());
        for (ParadoxRecord &r : records)
            m_rows.push_back({std::move(r.data), r.offset});
    } catch (...) {
        m_file.reset();
        m_rows.clear();
        throw;
    }
    m_state = State::Browse;
    // Sent before the view is built, so a listener finds the table active but without rows;
    // rowsChanged and scrolled follow from rebuildView().
    emit opened();
    rebuildView(-1);
}

// Drops a pending edit or new row without posting it; a caller that wants to keep it must call
// post() first.
void ParadoxTable::close()
{
    if (!isActive())
        return;
    // Needs m_file, so it has to run before the reset below.
    releaseLock();
    m_buffer.clear();
    m_original.clear();
    m_modified = false;
    m_state = State::Inactive;
    m_file.reset(); // drops the open lock
    m_rows.clear();
    m_view.clear();
    m_current = -1;
    m_eof = m_bof = true;
    // Emitted last, when the state is Inactive and the rows are gone, so that detail tables see a
    // closed master and show nothing.
    emit closed();
}

void ParadoxTable::checkRequiredFields() const
{
    for (const LedgerFieldSpec &spec : m_required) {
        const int i = m_file->fieldIndex(spec.name);
        if (i < 0)
            throw LedgerError(QStringLiteral("Table \"%1\" has no field \"%2\", which the program needs.").arg(m_tableName, spec.name));
        const ParadoxField &f = m_file->fields()[size_t(i)];
        // A text column may be wider than the program needs but not narrower: for a width of 20, a
        // column of 30 passes and one of 10 is refused.
        if (!KindAccepts(spec.kind, f.type) || (spec.kind == LedgerFieldSpec::Kind::Text && f.length < spec.width))
            throw LedgerError(QStringLiteral("Table \"%1\", field \"%2\" is %3; the program needs %4.")
                                  .arg(m_tableName, f.name, ParadoxFile::typeName(f.type, f.length), KindName(spec)));
    }
}

// Turns the index name or the field list into field indexes in m_orderFields. They are stored only
// at the end, so a lookup that raises leaves the former order in place; an empty list means file
// order.
void ParadoxTable::resolveOrder()
{
    std::vector<int> order;
    if (!m_indexName.isEmpty()) {
        const ParadoxIndex idx = m_db.index(m_tableName, m_indexName);
        for (const QString &f : idx.fields) {
            const int i = m_file->fieldIndex(f);
            if (i < 0)
                break; // the fields Paradox adds to an index file after its keys
            order.push_back(i);
        }
        if (order.empty())
            throw LedgerError(QStringLiteral("Index \"%1\" of table \"%2\" names no field of the table.").arg(m_indexName, m_tableName));
    } else if (!m_indexFieldNames.isEmpty()) {
        const QStringList names = m_indexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &f : names)
            order.push_back(fieldIndexOrThrow(f.trimmed(), false));
    }
    m_orderFields = order;
}

void ParadoxTable::refresh()
{
    requireActive();
    checkBrowseMode();
    const qint64 keep = bookmark();
    // A copy, because m_rows is cleared before rebuildView() compares these bytes. They let the
    // cursor find its record again when a delete elsewhere has moved it to another offset.
    const QByteArray keepBytes = keep >= 0 ? m_rows[size_t(m_view[size_t(m_current)])].data : QByteArray();
    std::vector<ParadoxRecord> records = m_file->readAll();
    m_rows.clear();
    m_rows.reserve(records.size());
    for (ParadoxRecord &r : records)
        m_rows.push_back({std::move(r.data), r.offset});
    rebuildView(keep, keep >= 0 ? &keepBytes : nullptr);
}

QString ParadoxTable::filePath() const
{
    return m_file ? m_file->path() : QString();
}

// Takes over rewrites already done in the file, matching them to rows by offset, so the table need
// not be read again. Changes to records that are not in the snapshot are ignored.
void ParadoxTable::takeRewrites(const std::vector<ParadoxChange> &changes)
{
    if (!isActive())
        return;
    bool any = false;
    for (const ParadoxChange &c : changes) {
        for (Row &r : m_rows) {
            if (r.offset == c.offset) {
                r.data = c.after;
                any = true;
                break;
            }
        }
    }
    if (!any || m_state != State::Browse)
        return; // a row in edit keeps its buffer; its post finds the record changed
    // In a plain view a row's place does not depend on its values, so announcing the change is
    // enough. With an order, filter or master link the new bytes may move the row or drop it, so
    // the view is built again.
    if (plainView()) {
        emit rowsChanged();
        setCurrent(m_current);
    } else {
        rebuildView(bookmark());
    }
}

void ParadoxTable::masterMoved()
{
    // A detail row in edit or insert is left alone, so a move of the master does not throw away
    // what is being typed. Otherwise the detail starts at its first row, and its own signals carry
    // the change on to its details.
    if (isActive() && m_state == State::Browse)
        rebuildView(-1);
}

// Compares field by field in index order; the first difference decides. Rows equal in these fields
// give 0, and the stable sort then keeps them in file order.
int ParadoxTable::compareRows(const Row &a, const Row &b) const
{
    for (const int f : m_orderFields) {
        const int c = CompareValues(m_file->decode(a.data, f), m_file->decode(b.data, f));
        if (c != 0)
            return c;
    }
    return 0;
}

// Builds m_view afresh and places the cursor. A keepOffset below 0 asks for the first row;
// otherwise the record at that offset stays current, and keepBytes helps to find it if it has
// moved. If the record is no longer in the view, the first row becomes current.
void ParadoxTable::rebuildView(qint64 keepOffset, const QByteArray *keepBytes)
{
    m_view.clear();
    bool linked = true;
    int detailIndex = -1;
    QVariant masterValue;
    if (m_master) {
        detailIndex = fieldIndexOrThrow(m_detailField, false);
        // A master that is closed, has no row or holds a null in the link field leaves the detail
        // empty rather than unfiltered. While the master is in edit or insert, its value comes
        // from the buffer.
        linked = m_master->isActive() && m_master->currentData() != nullptr;
        if (linked)
            masterValue = m_master->value(m_masterField);
        linked = linked && masterValue.isValid();
    }
    if (linked) {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const QByteArray &data = m_rows[i].data;
            // A filter switched on without terms hides nothing. A null field matches no term, not
            // even 0.
            if (m_filtered && !m_filterTerms.empty()) {
                bool any = false;
                for (const FilterTerm &t : m_filterTerms) {
                    const QVariant v = m_file->decode(data, t.field);
                    if (v.isValid() && v.toInt() == t.value) {
                        any = true;
                        break;
                    }
                }
                if (!any)
                    continue;
            }
            if (m_master) {
                const QVariant v = m_file->decode(data, detailIndex);
                if (!v.isValid() || CompareValues(v, masterValue) != 0)
                    continue;
            }
            m_view.push_back(int(i));
        }
    }
    if (!m_orderFields.empty())
        std::stable_sort(m_view.begin(), m_view.end(), [this](int a, int b) { return compareRows(m_rows[size_t(a)], m_rows[size_t(b)]) < 0; });

    int row = m_view.empty() ? -1 : 0;
    if (keepOffset >= 0) {
        // The same place; when it now holds another record, the record that
        // moved (a delete elsewhere in its block moves it nearer the block's start).
        int samePlace = -1, moved = -1;
        qint64 nearest = -1;
        for (size_t i = 0; i < m_view.size(); ++i) {
            const Row &r = m_rows[size_t(m_view[i])];
            if (r.offset == keepOffset)
                samePlace = int(i);
            // Equal bytes may occur more than once, so the closest copy wins. With keepOffset 3000
            // and copies at 2900 and 5000, the distances are 100 and 2000, and the one at 2900 is
            // taken.
            if (keepBytes && r.data == *keepBytes && (moved < 0 || std::abs(r.offset - keepOffset) < nearest)) {
                moved = int(i);
                nearest = std::abs(r.offset - keepOffset);
            }
        }
        // Without keepBytes the place alone decides. With them, order of preference is the same
        // place with the same bytes, then the nearest equal record, then whatever the place holds
        // now.
        const bool sameHolds = samePlace >= 0 && (!keepBytes || m_rows[size_t(m_view[size_t(samePlace)])].data == *keepBytes);
        if (sameHolds)
            row = samePlace;
        else if (moved >= 0)
            row = moved;
        else if (samePlace >= 0)
            row = samePlace;
    }
    // Both flags are set before the signals go out, because a listener may read them.
    m_bof = row <= 0;
    m_eof = m_view.empty();
    emit rowsChanged();
    setCurrent(row);
}

// --- navigation ---------------------------------------------------------------

void ParadoxTable::requireActive() const
{
    if (!isActive())
        throw LedgerError(QStringLiteral("Dataset \"%1\" is not open.").arg(m_name));
}

// Run before anything that moves the cursor or changes the view. A row with changes is posted, an
// untouched one is dropped. When post() raises, the caller's action does not happen and the row
// stays in edit or insert.
void ParadoxTable::checkBrowseMode()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

// Emits scrolled() even when the row number is the same, since the record behind it may have
// changed. Callers set m_bof and m_eof beforehand.
void ParadoxTable::setCurrent(int row)
{
    m_current = row;
    emit scrolled();
}

int ParadoxTable::recordCount() const
{
    // Counts the rows of the view, after filter and master link, not the records of the file; a
    // new row counts only once it is posted.
    return isActive() ? int(m_view.size()) : 0;
}

void ParadoxTable::first()
{
    requireActive();
    checkBrowseMode();
    m_bof = true;
    m_eof = m_view.empty();
    setCurrent(m_view.empty() ? -1 : 0);
}

void ParadoxTable::next()
{
    requireActive();
    checkBrowseMode();
    // Moving past the last row keeps it current and only raises m_eof, without scrolled(), so a
    // loop on m_eof visits the last row once. In an empty view m_current is -1, the test 0 < 0
    // fails and both flags end up true.
    if (m_current + 1 < int(m_view.size())) {
        m_bof = false;
        m_eof = false;
        setCurrent(m_current + 1);
    } else {
        m_eof = true;
        m_bof = m_view.empty();
    }
}

void ParadoxTable::prior()
{
    requireActive();
    checkBrowseMode();
    if (m_current > 0) {
        m_bof = false;
        m_eof = false;
        setCurrent(m_current - 1);
    } else {
        m_bof = true;
        m_eof = m_view.empty();
    }
}

void ParadoxTable::last()
{
    requireActive();
    checkBrowseMode();
    m_eof = true;
    m_bof = m_view.empty();
    // For an empty view this gives -1, the mark for no current row.
    setCurrent(int(m_view.size()) - 1);
}

void ParadoxTable::moveTo(int row)
{
    requireActive();
    // A row out of range or already current is ignored before checkBrowseMode(), so such a call
    // leaves a pending edit untouched.
    if (row < 0 || row >= int(m_view.size()) || row == m_current)
        return;
    checkBrowseMode();
    m_bof = m_eof = false;
    setCurrent(row);
}

// Searches the view from its first row, so filtered rows are not found. Without a match it returns
// false and the cursor stays, though a pending row has already been posted or dropped.
bool ParadoxTable::locate(const QString &field, const QVariant &value, int options)
{
    requireActive();
    checkBrowseMode();
    const int f = fieldIndexOrThrow(field);
    const int type = m_file->fields()[size_t(f)].type;
    const Qt::CaseSensitivity cs = (options & CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool partial = (options & PartialKey) != 0;
    QVariant target = value;
    if (type != pxfAlpha && !partial && value.isValid()) {
        // The value given as text is converted to the field's kind, as the table engine does.
        QByteArray probe(m_file->recordSize(), '\0');
        // Encoding into a scratch record and decoding it again gives the target the type and
        // precision of the stored values, so that they compare equal. A value the field cannot
        // hold raises LedgerError instead of giving no match.
        m_file->encode(probe, f, value);
        target = m_file->decode(probe, f);
    }
    const QString targetText = value.toString();
    for (size_t i = 0; i < m_view.size(); ++i) {
        const QVariant v = m_file->decode(m_rows[size_t(m_view[i])].data, f);
        bool match = false;
        // A partial search on a field that is not text compares the start of the value's text
        // form: "12" finds the number 1250.
        if (type == pxfAlpha || partial) {
            const QString s = type == pxfAlpha ? v.toString() : (v.isValid() ? v.toString() : QString());
            match = partial ? s.startsWith(targetText, cs) : s.compare(targetText, cs) == 0;
        } else {
            // Searching for a null finds the first row where the field is null; a null and a value
            // do not match.
            match = v.isValid() == target.isValid() && (!v.isValid() || CompareValues(v, target) == 0);
        }
        if (match) {
            m_bof = m_eof = false;
            setCurrent(int(i));
            return true;
        }
    }
    return false;
}

// Moves to the first row of the view that meets all the conditions. Texts must agree in case here,
// and an empty list of conditions matches the first row.
bool ParadoxTable::locate(const QList<LedgerCondition> &conditions)
{
    requireActive();
    checkBrowseMode();
    std::vector<std::pair<int, QVariant>> targets;
    for (const LedgerCondition &c : conditions) {
        const int f = fieldIndexOrThrow(c.field);
        QVariant target = c.value;
        if (m_file->fields()[size_t(f)].type == pxfAlpha) {
            // A null asked of a text field becomes an empty string, and a null field also reads as
            // one below, so null and empty texts match each other.
            target = c.value.isValid() ? c.value.toString() : QString();
        } else if (c.value.isValid()) {
            QByteArray probe(m_file->recordSize(), '\0');
            m_file->encode(probe, f, c.value);
            target = m_file->decode(probe, f);
        }
        targets.emplace_back(f, target);
    }
    for (size_t i = 0; i < m_view.size(); ++i) {
        const QByteArray &data = m_rows[size_t(m_view[i])].data;
        bool all = true;
        for (const auto &[f, target] : targets) {
            const QVariant v = m_file->decode(data, f);
            if (target.typeId() == QMetaType::QString ? v.toString() != target.toString()
                                                        : (v.isValid() != target.isValid() || (v.isValid() && CompareValues(v, target) != 0))) {
                all = false;
                break;
            }
        }
        if (all) {
            m_bof = m_eof = false;
            setCurrent(int(i));
            return true;
        }
    }
    return false;
}

// The record's offset in the file serves as bookmark, or -1 without a current row. A sort or
// filter does not change it, but a delete can move records, so it should not be kept across one.
// During an insert it still names the row that was current before.
qint64 ParadoxTable::bookmark() const
{
    if (!isActive() || m_current < 0 || m_current >= int(m_view.size()))
        return -1;
    return m_rows[size_t(m_view[size_t(m_current)])].offset;
}

bool ParadoxTable::gotoBookmark(qint64 bookmark)
{
    requireActive();
    for (size_t i = 0; i < m_view.size(); ++i) {
        if (m_rows[size_t(m_view[i])].offset == bookmark) {
            moveTo(int(i));
            m_bof = m_eof = false;
            return true;
        }
    }
    return false;
}

// --- fields -------------------------------------------------------------------

int ParadoxTable::fieldIndexOrThrow(const QString &field, bool visibleOnly) const
{
    // Tests m_file rather than the state, because open() gets here through parseFilter() and
    // resolveOrder() while the state is still Inactive.
    if (!m_file)
        requireActive();
    // With visibleOnly, a field outside the subset is reported as missing even though the file has
    // it; internal callers pass false to reach it.
    if (visibleOnly && !m_subset.isEmpty() && !m_subset.contains(field, Qt::CaseInsensitive))
        throw LedgerError(QStringLiteral("Dataset \"%1\" has no field \"%2\".").arg(m_name, field));
    const int i = m_file->fieldIndex(field);
    if (i < 0)
        throw LedgerError(QStringLiteral("Table \"%1\" has no field \"%2\", which the program needs.").arg(m_tableName, field));
    if (!m_file->isSupportedType(i)) {
        const ParadoxField &f = m_file->fields()[size_t(i)];
        throw LedgerError(QStringLiteral("Table \"%1\", field \"%2\" is %3, which the program does not read.")
                              .arg(m_tableName, f.name, ParadoxFile::typeName(f.type, f.length)));
    }
    return i;
}

QStringList ParadoxTable::fieldNames() const
{
    requireActive();
    QStringList out;
    for (const ParadoxField &f : m_file->fields())
        if (m_subset.isEmpty() || m_subset.contains(f.name, Qt::CaseInsensitive))
            out << f.name;
    return out;
}

// Tells only that the field exists and is in the subset. Its type is not checked, so reading it
// can still raise for a type the program does not read.
bool ParadoxTable::hasField(const QString &field) const
{
    return isActive() && m_file->fieldIndex(field) >= 0 && (m_subset.isEmpty() || m_subset.contains(field, Qt::CaseInsensitive));
}

// The pointer leads into m_buffer or m_rows and holds only until those change. In edit and insert
// it is the buffer, so value(field) shows what has been typed but not posted.
const QByteArray *ParadoxTable::currentData() const
{
    if (m_state == State::Edit || m_state == State::Insert)
        return &m_buffer;
    if (m_current >= 0 && m_current < int(m_view.size()))
        return &m_rows[size_t(m_view[size_t(m_current)])].data;
    return nullptr;
}

QVariant ParadoxTable::rowValue(const QByteArray &data, int fieldIndex) const
{
    return m_file->decode(data, fieldIndex);
}

QVariant ParadoxTable::value(const QString &field) const
{
    const int f = fieldIndexOrThrow(field);
    const QByteArray *data = currentData();
    return data ? rowValue(*data, f) : QVariant();
}

// Reads the stored row, even for the row in edit: unlike value(field), it shows typed changes only
// after post(). A row out of range gives a null value.
QVariant ParadoxTable::value(int row, const QString &field) const
{
    const int f = fieldIndexOrThrow(field);
    if (row < 0 || row >= int(m_view.size()))
        return QVariant();
    return rowValue(m_rows[size_t(m_view[size_t(row)])].data, f);
}

QString ParadoxTable::text(const QString &field) const
{
    const QVariant v = value(field);
    switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(ShortDateFormat());
    case QMetaType::QDateTime: return v.toDateTime().toString(ShortDateFormat() + QStringLiteral(" HH:mm:ss"));
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Fifteen significant digits hide the rounding of binary fractions: 0.30000000000000004 reads
    // as 0.3.
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 15);
    default: return v.isValid() ? v.toString() : QString();
    }
}

// A null or blank text counts as 0, and a float is rounded with halves away from zero: 2.5 gives 3
// and -2.5 gives -3. Text that is not a whole number raises LedgerError.
int ParadoxTable::integer(const QString &field) const
{
    const QVariant v = value(field);
    if (!v.isValid())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double: return int(std::lround(v.toDouble()));
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::QString: {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return 0;
        bool ok = false;
        const int n = t.toInt(&ok);
        if (!ok)
            throw LedgerError(QStringLiteral("'%1' is not a valid integer value").arg(t));
        return n;
    }
    default: return v.toInt();
    }
}

double ParadoxTable::number(const QString &field) const
{
    const QVariant v = value(field);
    return v.isValid() ? v.toDouble() : 0.0;
}

bool ParadoxTable::boolean(const QString &field) const
{
    const QVariant v = value(field);
    return v.isValid() && v.toBool();
}

// Takes the day from a date-time field as well; a null field gives an invalid QDate.
QDate ParadoxTable::date(const QString &field) const
{
    const QVariant v = value(field);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

QDateTime ParadoxTable::dateTime(const QString &field) const
{
    const QVariant v = value(field);
    // A plain date becomes midnight of that day; a null gives an invalid QDateTime.
    return v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
}

QString ParadoxTable::displayText(int row, const QString &field) const
{
    if (!isActive())
        return QString();
    const int f = m_file->fieldIndex(field);
    // A missing field or one of an unread type shows a placeholder instead of raising, so one such
    // column does not stop a list from being drawn.
    if (f < 0 || !m_file->isSupportedType(f))
        return NotShown();
    const QVariant v = value(row, field);
    if (!v.isValid())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double: {
        const auto fmt = m_formats.find(field.toLower());
        // Only the format "0.00" has an effect: 2.5 shows as 2.50 with it and as 2.5 without.
        if (fmt != m_formats.end() && fmt->second == QLatin1String("0.00"))
            return QString::number(v.toDouble(), 'f', 2);
        return QString::number(v.toDouble(), 'g', 15);
    }
    case QMetaType::QDate: return v.toDate().toString(ShortDateFormat());
    case QMetaType::QDateTime: return v.toDateTime().toString(ShortDateFormat() + QStringLiteral(" HH:mm:ss"));
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default: return v.toString();
    }
}

int ParadoxTable::fieldWidth(const QString &field) const
{
    const ParadoxField &f = m_file->fields()[size_t(fieldIndexOrThrow(field))];
    return f.type == pxfAlpha ? f.length : 0;
}

// Changes only m_buffer; the file is written by post(). If encode() refuses the value, the buffer
// and m_modified stay as they were.
void ParadoxTable::setValue(const QString &field, const QVariant &value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw LedgerError(QStringLiteral("Dataset \"%1\" is not in edit or insert mode.").arg(m_name));
    const int f = fieldIndexOrThrow(field);
    m_file->encode(m_buffer, f, value, clipWidth(f));
    m_modified = true;
}

// Gives -1 for a field without a clipped spec, which makes encode() refuse a text that is too long
// instead of shortening it.
int ParadoxTable::clipWidth(int fieldIndex) const
{
    const auto it = m_clipWidths.find(fieldIndex);
    return it == m_clipWidths.end() ? -1 : it->second;
}

// Shortens a long text where setValue() might refuse it: to the clipped width if the field has
// one, otherwise to the column length. With a clipped width of 20 in a column of 30, 20 is the
// limit.
void ParadoxTable::setClippedText(const QString &field, const QString &text)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw LedgerError(QStringLiteral("Dataset \"%1\" is not in edit or insert mode.").arg(m_name));
    const int f = fieldIndexOrThrow(field);
    const int width = clipWidth(f);
    m_file->encode(m_buffer, f, text, width >= 0 ? width : m_file->fields()[size_t(f)].length);
    m_modified = true;
}

// --- editing ------------------------------------------------------------------

namespace {
// Refused before a row is started rather than when it is posted.
void RequireWritable(const ParadoxTable &t, const ParadoxFile &f)
{
    if (t.isReadOnly())
        throw LedgerError(QStringLiteral("Table \"%1\" is read-only.").arg(t.tableName()));
    f.requireWritable();
}
} // namespace

// Fills a blank record with the defaults and then the master's link value, which therefore
// overrides a default for the same field. m_buffer and the state are set only after the encoding,
// so a value that is refused leaves the dataset as it was.
void ParadoxTable::startNewRow()
{
    QByteArray row(m_file->recordSize(), '\0');
    for (const auto &[field, v] : m_defaults)
        m_file->encode(row, fieldIndexOrThrow(field), v);
    if (m_master && m_master->isActive() && m_master->currentData())
        m_file->encode(row, fieldIndexOrThrow(m_detailField, false), m_master->value(m_masterField));
    m_buffer = row;
    m_original.clear();
    // Defaults do not count as changes: moving away from an untouched new row drops it, while a
    // direct post() still appends it.
    m_modified = false;
    m_state = State::Insert;
    emit scrolled();
}

void ParadoxTable::append()
{
    requireActive();
    checkBrowseMode();
    RequireWritable(*this, *m_file);
    startNewRow();
}

void ParadoxTable::insert()
{
    // The file only takes new records at its end, so inserting does not use the cursor's position.
    append();
}

void ParadoxTable::edit()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    RequireWritable(*this, *m_file);
    if (m_view.empty()) { // editing an empty dataset starts a new row, as the table engine does
        startNewRow();
        return;
    }
    Row &row = m_rows[size_t(m_view[size_t(m_current)])];
    // The lock is taken before the record is read again, so the comparison below holds against
    // other openers that respect record locks. It is kept until post(), cancel() or close().
    if (!m_file->tryLockRecord(row.offset))
        throw LedgerInUse(QStringLiteral("Table \"%1\": the record is locked by another user.").arg(m_tableName));
    m_lockedOffset = row.offset;
    m_lockedRow = m_view[size_t(m_current)];
    try {
        // The row as it was read, or not at all: a delete elsewhere may have put
        // another record here, or another program changed this one.
        if (m_file->reread(row.offset) != row.data)
            throw LedgerRowChanged(QStringLiteral("Table \"%1\": the record was changed or moved by another program since it was read; nothing was changed. Read the table again and retry.").arg(m_tableName));
    } catch (...) {
        releaseLock();
        throw;
    }
    // post() hands these bytes to rewrite() as what the file must still hold, so a change made
    // meanwhile by a program that ignores the lock is refused rather than overwritten.
    m_original = row.data;
    m_buffer = row.data;
    m_modified = false;
    m_state = State::Edit;
    emit scrolled();
}

// Writes the buffer to the file first and updates the snapshot afterwards. If the write raises,
// state and buffer stay, so the user can retry or cancel; in browse state the call does nothing.
void ParadoxTable::post()
{
    requireActive();
    if (m_state == State::Edit) {
        const qint64 offset = m_lockedOffset;
        if (m_modified) {
            m_file->rewrite(offset, m_original, m_buffer); // on failure the row stays in edit
            // The row index noted by edit() saves a search, but it is trusted only while that row
            // still has the locked offset; otherwise the row is looked up by offset.
            if (m_lockedRow >= 0 && size_t(m_lockedRow) < m_rows.size() && m_rows[size_t(m_lockedRow)].offset == offset) {
                m_rows[size_t(m_lockedRow)].data = m_buffer;
            } else {
                for (Row &r : m_rows)
                    if (r.offset == offset)
                        r.data = m_buffer;
            }
        }
        releaseLock();
        m_state = State::Browse;
        m_modified = false;
        if (plainView()) { // the view keeps its rows and order
            emit rowsChanged();
            setCurrent(m_current);
        } else {
            rebuildView(offset);
        }
    } else if (m_state == State::Insert) {
        // The new record's place is known only from the return value; it becomes the row's
        // identity for later edits and bookmarks.
        const qint64 offset = m_file->append(m_buffer);
        m_rows.push_back({m_buffer, offset});
        m_state = State::Browse;
        m_modified = false;
        if (plainView()) { // rows in file order: the new row comes last
            m_view.push_back(int(m_rows.size()) - 1);
            m_bof = m_eof = false;
            emit rowsChanged();
            setCurrent(int(m_view.size()) - 1);
        } else {
            // Moves to the new row at its sorted place; if the filter or master link excludes it,
            // the first row becomes current instead.
            rebuildView(offset);
        }
    }
}

bool ParadoxTable::fileReplaced() const
{
    // A closed table counts as replaced too.
    return !m_file || m_file->replaced();
}

void ParadoxTable::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // m_current did not move when the edit or insert began, so dropping the buffer is enough to
    // show the former row again.
    releaseLock();
    m_buffer.clear();
    m_original.clear();
    m_modified = false;
    m_state = State::Browse;
    emit scrolled();
}

// In insert state this only discards the new row. Otherwise a pending edit is dropped, and the
// current record is deleted from the file if it still holds the bytes last read.
void ParadoxTable::remove()
{
    requireActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    cancel();
    RequireWritable(*this, *m_file);
    if (m_current < 0)
        throw LedgerError(QStringLiteral("Dataset \"%1\" is empty: there is no row to delete.").arg(m_name));
    const Row row = m_rows[size_t(m_view[size_t(m_current)])];
    // Taking the record lock first keeps a record that another user has in edit from being
    // deleted.
    if (!m_file->tryLockRecord(row.offset))
        throw LedgerInUse(QStringLiteral("Table \"%1\": the record is locked by another user.").arg(m_tableName));
    try {
        m_file->remove({{row.data, row.offset}});
    } catch (...) {
        m_file->unlockRecord(row.offset);
        throw;
    }
    m_file->unlockRecord(row.offset);
    const int at = m_current;
    // A delete rewrites blocks elsewhere in the file, so the offsets of the remaining records may
    // have changed too; the whole table is read again instead of dropping one row.
    std::vector<ParadoxRecord> records = m_file->readAll();
    m_rows.clear();
    for (ParadoxRecord &r : records)
        m_rows.push_back({std::move(r.data), r.offset});
    rebuildView(-1);
    // The cursor stays at the same position, on the row after the deleted one. Deleting the last
    // of 5 rows gives min(4, 3) = 3, the new last row.
    if (!m_view.empty())
        moveTo(std::min(at, int(m_view.size()) - 1));
}

// True when the view lists the rows in file order with none left out. Only then may post() and
// takeRewrites() skip rebuildView().
bool ParadoxTable::plainView() const
{
    return m_orderFields.empty() && !m_master && !(m_filtered && !m_filterTerms.empty());
}

// An offset of -1 means that no lock is held, so calling this twice or without an edit does
// nothing.
void ParadoxTable::releaseLock()
{
    if (m_lockedOffset >= 0 && m_file)
        m_file->unlockRecord(m_lockedOffset);
    m_lockedOffset = -1;
}

QString ParadoxTable::stateText() const
{
    switch (m_state) {
    case State::Browse: return QStringLiteral("Browse");
    case State::Edit: return QStringLiteral("Edit");
    case State::Insert: return QStringLiteral("Insert");
    default: return QStringLiteral("Other state");
    }
}
