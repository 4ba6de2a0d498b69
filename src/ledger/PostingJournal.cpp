/*
 * Keeps a posting run's progress on disk as JSON lines and reads it back into a State. open() has
 * to come first: it loads what the file holds and works out m_end, where the next record goes, and
 * m_nextId, the next free unit number. From then on begin() stores a whole unit through UnitLine,
 * the smaller records are built by Line, and both reach the file through write(). reset() ends the
 * cycle by emptying the file or replacing it with one that holds just the marks still to set. The
 * encoders and decoders at the top mirror one another, so a key or kind letter has to change on
 * both sides at once.
 */
#include "ledger/PostingJournal.h"

#include "ledger/LedgerError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Seventeen significant digits are enough for a double to come back from text bit for bit: 0.1 is
// written as 0.10000000000000001 and reads as the same double again.
QString Exact(double v)
{
    return QString::number(v, 'g', 17);
}

// Reads one [field, kind, value] triple as JsonValue wrote it. A kind letter not listed here is
// taken as text, which is also how the "s" kind is read.
QPair<QString, QVariant> DecodeValue(const QJsonArray &a)
{
    const QString kind = a.at(1).toString();
    const QJsonValue v = a.at(2);
    QVariant out;
    if (kind == QLatin1String("i"))
        out = int(v.toInteger());
    else if (kind == QLatin1String("f"))
        out = v.toString().toDouble();
    else if (kind == QLatin1String("b"))
        out = v.toBool();
    else if (kind == QLatin1String("d"))
        out = QDate::fromString(v.toString(), Qt::ISODate);
    else if (kind == QLatin1String("t"))
        out = QDateTime::fromMSecsSinceEpoch(v.toString().toLongLong());
    else
        out = v.toString();
    return {a.at(0).toString(), out};
}

// The letters are stored in the file and DecodeMark maps them back, so changing one would make
// marks already in a journal read as another kind.
QString MarkKind(PostingMark::Kind kind)
{
    switch (kind) {
    case PostingMark::Kind::Invoice:
        return QStringLiteral("i");
    case PostingMark::Kind::Payment:
        return QStringLiteral("p");
    case PostingMark::Kind::Purchase:
        break;
    }
    return QStringLiteral("u");
}

// Used for held marks. UnitLine spells out the same four keys by hand for a unit's own mark, and
// DecodeMark reads both.
QJsonObject EncodeMark(const PostingMark &m)
{
    return {{QStringLiteral("k"), MarkKind(m.kind)},
            {QStringLiteral("nr"), m.nr},
            {QStringLiteral("v"), m.value},
            {QStringLiteral("id"), m.identity}};
}

// A missing or unknown kind letter reads as Invoice, and a missing number or text as 0 or empty.
PostingMark DecodeMark(const QJsonObject &o)
{
    PostingMark m;
    const QString kind = o.value(QStringLiteral("k")).toString();
    m.kind = kind == QLatin1String("p")   ? PostingMark::Kind::Payment
             : kind == QLatin1String("u") ? PostingMark::Kind::Purchase
                                          : PostingMark::Kind::Invoice;
    m.nr = o.value(QStringLiteral("nr")).toInteger();
    m.value = o.value(QStringLiteral("v")).toString();
    m.identity = o.value(QStringLiteral("id")).toString();
    return m;
}

QList<QPair<QString, QVariant>> DecodeValues(const QJsonArray &a)
{
    QList<QPair<QString, QVariant>> out;
    for (const QJsonValue &vv : a)
        out.append(DecodeValue(vv.toArray()));
    return out;
}

// Takes a unit apart by the keys UnitLine uses. Keys that were left out read as empty arrays or
// zero, so the optional parts need no test of their own, except the mark.
LedgerUnit DecodeUnit(const QJsonObject &o)
{
    LedgerUnit u;
    u.id = o.value(QStringLiteral("id")).toInt();
    // The key is written for unbatched units alone; where it is absent the unit belongs to a
    // batch.
    u.batched = !o.value(QStringLiteral("nb")).toBool();
    u.batch = o.value(QStringLiteral("b")).toInt();
    u.period = o.value(QStringLiteral("p")).toInt();
    u.user = o.value(QStringLiteral("us")).toInt();
    // UnitLine writes an invalid date as empty text, which becomes an invalid date again here.
    u.date = QDate::fromString(o.value(QStringLiteral("dt")).toString(), Qt::ISODate);
    u.batchAmount = o.value(QStringLiteral("a")).toString().toDouble();
    u.closesBatch = o.value(QStringLiteral("c")).toInt();
    for (const QJsonValue &rv : o.value(QStringLiteral("r")).toArray()) {
        const QJsonArray r = rv.toArray();
        u.rows.append({r.at(0).toString(), DecodeValues(r.at(1).toArray())});
    }
    for (const QJsonValue &tv : o.value(QStringLiteral("t")).toArray()) {
        const QJsonArray t = tv.toArray();
        u.totals.append({t.at(0).toInt(), t.at(1).toInt(), t.at(2).toString().toDouble()});
    }
    for (const QJsonValue &ev : o.value(QStringLiteral("e")).toArray()) {
        const QJsonArray e = ev.toArray();
        u.edits.append({e.at(0).toString(), DecodeValues(e.at(1).toArray()), DecodeValues(e.at(2).toArray())});
    }
    for (const QJsonValue &wv : o.value(QStringLiteral("w")).toArray()) {
        const QJsonArray w = wv.toArray();
        u.writeBacks.append({w.at(0).toString(), w.at(1).toInteger(), w.at(2).toString(), w.at(3).toString(),
                             DecodeValues(w.at(4).toArray())});
    }
    // Without this test a unit that had no mark would come back with a default one for invoice
    // number 0.
    if (o.contains(QStringLiteral("m")))
        u.mark = DecodeMark(o.value(QStringLiteral("m")).toObject());
    return u;
}

// A unit's record is written often and read rarely: it is put together here
// as text, in the form QJsonDocument reads back.
void Json(QByteArray &out, const QString &text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[u >> 4];
            out += "0123456789abcdef"[u & 15];
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += QString(c).toUtf8();
        }
    }
    out += '"';
}

void Json(QByteArray &out, qint64 v)
{
    out += QByteArray::number(v);
}

void JsonExact(QByteArray &out, double v)
{
    Json(out, Exact(v));
}

// Writes the type along with the value, because a plain JSON value could not tell a date or a
// double from text. Doubles and times are put in quotes to keep their digits; a time is stored as
// milliseconds since the epoch, so the moment survives but not its time zone.
void JsonValue(QByteArray &out, const QString &field, const QVariant &v)
{
    out += '[';
    Json(out, field);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        out += ",\"i\",";
        Json(out, v.toLongLong());
        break;
    case QMetaType::Double:
        out += ",\"f\",";
        JsonExact(out, v.toDouble());
        break;
    case QMetaType::Bool:
        out += v.toBool() ? ",\"b\",true" : ",\"b\",false";
        break;
    case QMetaType::QDate:
        out += ",\"d\",";
        Json(out, v.toDate().toString(Qt::ISODate));
        break;
    case QMetaType::QDateTime:
        out += ",\"t\",";
        Json(out, QString::number(v.toDateTime().toMSecsSinceEpoch()));
        break;
    default:
        out += ",\"s\",";
        Json(out, v.toString());
    }
    out += ']';
}

void JsonValues(QByteArray &out, const QList<QPair<QString, QVariant>> &values)
{
    out += '[';
    for (int v = 0; v < values.size(); ++v) {
        if (v)
            out += ',';
        JsonValue(out, values[v].first, values[v].second);
    }
    out += ']';
}

// Builds the whole unit as one line, such as {"u":{"id":7,"b":3,...}} for unit 7 of batch 3.
// Edits, write-backs, the mark and "nb" are left out when there is nothing to say, and DecodeUnit
// fills in the defaults.
QByteArray UnitLine(const LedgerUnit &u)
{
    QByteArray out;
    out.reserve(2048);
    out += "{\"u\":{\"id\":";
    Json(out, u.id);
    out += ",\"b\":";
    Json(out, u.batch);
    out += ",\"p\":";
    Json(out, u.period);
    out += ",\"us\":";
    Json(out, u.user);
    out += ",\"dt\":";
    Json(out, u.date.isValid() ? u.date.toString(Qt::ISODate) : QString());
    out += ",\"a\":";
    JsonExact(out, u.batchAmount);
    out += ",\"c\":";
    Json(out, u.closesBatch);
    out += ",\"r\":[";
    for (int r = 0; r < u.rows.size(); ++r) {
        out += r ? ",[" : "[";
        Json(out, u.rows[r].dataset);
        out += ',';
        JsonValues(out, u.rows[r].values);
        out += ']';
    }
    out += "],\"t\":[";
    for (int t = 0; t < u.totals.size(); ++t) {
        out += t ? ",[" : "[";
        Json(out, u.totals[t].account);
        out += ',';
        Json(out, u.totals[t].period);
        out += ',';
        JsonExact(out, u.totals[t].amount);
        out += ']';
    }
    out += ']';
    if (!u.batched)
        out += ",\"nb\":true";
    if (!u.edits.isEmpty()) {
        out += ",\"e\":[";
        for (int e = 0; e < u.edits.size(); ++e) {
            out += e ? ",[" : "[";
            Json(out, u.edits[e].dataset);
            out += ',';
            JsonValues(out, u.edits[e].key);
            out += ',';
            JsonValues(out, u.edits[e].values);
            out += ']';
        }
        out += ']';
    }
    if (!u.writeBacks.isEmpty()) {
        out += ",\"w\":[";
        for (int w = 0; w < u.writeBacks.size(); ++w) {
            const DatabaseWriteBack &b = u.writeBacks[w];
            out += w ? ",[" : "[";
            Json(out, b.table);
            out += ',';
            Json(out, b.nr);
            out += ',';
            Json(out, b.field);
            out += ',';
            Json(out, b.value);
            out += ',';
            JsonValues(out, b.match);
            out += ']';
        }
        out += ']';
    }
    if (u.mark) {
        out += ",\"m\":{\"k\":\"";
        out += MarkKind(u.mark->kind).toLatin1();
        out += "\",\"nr\":";
        Json(out, u.mark->nr);
        out += ",\"v\":";
        Json(out, u.mark->value);
        out += ",\"id\":";
        Json(out, u.mark->identity);
        out += '}';
    }
    // The line end comes last on purpose: open() counts a record only once its line end is there.
    out += "}}\n";
    return out;
}

// The compact form holds no line breaks of its own, so the one added here is the record's end.
QByteArray Line(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QJsonArray Ids(const std::vector<int> &ids)
{
    QJsonArray a;
    for (const int id : ids)
        a.append(id);
    return a;
}

} // namespace

// Field names match without regard to case and the first match wins. A field the row lacks gives
// an invalid QVariant.
QVariant LedgerRow::value(const QString &field) const
{
    for (const auto &[f, v] : values)
        if (f.compare(field, Qt::CaseInsensitive) == 0)
            return v;
    return QVariant();
}

PostingJournal::PostingJournal(QString folder) : m_folder(std::move(folder)) {}

// Looks at the file without opening or creating it. A missing file and one that reset() cut to
// zero bytes both count as holding nothing.
bool PostingJournal::HoldsAnything(const QString &folder)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(QDir(folder).filePath(FileName()));
    return ::stat(native.constData(), &st) == 0 && st.st_size > 0;
}

PostingJournal::~PostingJournal()
{
    close();
}

QString PostingJournal::path() const
{
    return QDir(m_folder).filePath(FileName());
}

// Starts afresh on every call: closes an earlier descriptor, forgets the earlier State, reads the
// whole file, cuts off an unfinished tail and sorts the remaining lines into m_found. On a read
// error or a damaged line the journal is left closed.
void PostingJournal::open()
{
    close();
    m_found = State();
    m_nextId = 1;
    const QByteArray native = QFile::encodeName(path());
    m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw LedgerError(QStringLiteral("The posting journal \"%1\" cannot be opened: %2.")
                              .arg(path(), QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    ::fstat(m_fd, &st);
    QByteArray bytes(qsizetype(st.st_size), '\0');
    qint64 got = 0;
    // pread may return fewer bytes than asked for, so the loop goes on from where it got to. A
    // return of 0 before the expected size means the file shrank meanwhile and is reported as an
    // I/O error.
    while (got < st.st_size) {
        const ssize_t n = ::pread(m_fd, bytes.data() + got, size_t(st.st_size - got), got);
        if (n <= 0) {
            // The reason is taken before close(), which may change errno.
            const QString why = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
            close();
            throw LedgerError(QStringLiteral("The posting journal \"%1\" cannot be read: %2.").arg(path(), why));
        }
        got += n;
    }
    // A line without its end was cut short by a kill: it never counted.
    m_end = bytes.lastIndexOf('\n') + 1;
    // The tail is cut from the file as well: a shorter record written over it would leave the rest
    // of the old bytes behind its line end.
    if (m_end < bytes.size() && ::ftruncate(m_fd, m_end) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        close();
        throw LedgerError(QStringLiteral("The posting journal \"%1\" cannot be written: %2.").arg(path(), why));
    }
    const QList<QByteArray> lines = bytes.left(m_end).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // split() yields an empty piece after the final line end.
        if (lines[i].isEmpty())
            continue;
        QJsonParseError err{};
        const QJsonObject o = QJsonDocument::fromJson(lines[i], &err).object();
        if (err.error != QJsonParseError::NoError) {
            close();
            throw LedgerError(QStringLiteral("The posting journal \"%1\" is damaged at line %2; ask for support before posting again.")
                                  .arg(path())
                                  .arg(i + 1));
        }
        // The one top-level key tells the kind of record. The "m" of a unit's mark lies inside its
        // "u" object, so it is not mistaken for a list of marked units. Records with other keys
        // are passed over.
        if (o.contains(QStringLiteral("u"))) {
            m_found.units.push_back(DecodeUnit(o.value(QStringLiteral("u")).toObject()));
            // After units 3 and 5 the next number is 6. Numbers must not repeat within a file,
            // because the other records refer to units by them.
            m_nextId = std::max(m_nextId, m_found.units.back().id + 1);
        } else if (o.contains(QStringLiteral("d"))) {
            m_found.done.push_back(o.value(QStringLiteral("d")).toInt());
        } else if (o.contains(QStringLiteral("m"))) {
            for (const QJsonValue &v : o.value(QStringLiteral("m")).toArray())
                m_found.marked.push_back(v.toInt());
        } else if (o.contains(QStringLiteral("tb"))) {
            m_found.before[{o.value(QStringLiteral("tb")).toInt(), o.value(QStringLiteral("i")).toInt()}] =
                o.value(QStringLiteral("v")).toString().toDouble();
        } else if (o.contains(QStringLiteral("hm"))) {
            m_found.heldMarks.push_back(DecodeMark(o.value(QStringLiteral("hm")).toObject()));
        }
    }
}

// A second call does nothing, so open(), the destructor and the error paths can call it whatever
// the state.
void PostingJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Writes at m_end and moves m_end on only when the whole line is in the file. After a failure
// m_end still points at the start of the broken line, so a later record overwrites it.
void PostingJournal::write(const QByteArray &line)
{
    if (m_fd < 0)
        throw std::logic_error("posting journal not open");
    qint64 put = 0;
    while (put < line.size()) {
        const ssize_t n = ::pwrite(m_fd, line.constData() + put, size_t(line.size() - put), m_end + put);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw LedgerError(QStringLiteral("The posting journal \"%1\" cannot be written: %2.")
                                  .arg(path(), QString::fromLocal8Bit(std::strerror(errno))));
        }
        put += n;
    }
    m_end += put;
}

// The number is set before the unit is encoded, since it is part of the record. If the write fails
// the number stays used up.
void PostingJournal::begin(LedgerUnit &unit)
{
    unit.id = m_nextId++;
    write(UnitLine(unit));
}

// For change 1 of unit 4 and a total of 250.5 the line is {"i":1,"tb":4,"v":"250.5"}.
void PostingJournal::totalBefore(int unitId, int index, double value)
{
    write(Line({{QStringLiteral("tb"), unitId}, {QStringLiteral("i"), index}, {QStringLiteral("v"), Exact(value)}}));
}

void PostingJournal::done(int unitId)
{
    write(Line({{QStringLiteral("d"), unitId}}));
}

void PostingJournal::marked(const std::vector<int> &unitIds)
{
    if (!unitIds.empty())
        write(Line({{QStringLiteral("m"), Ids(unitIds)}}));
}

void PostingJournal::hold(const PostingMark &mark)
{
    write(Line({{QStringLiteral("hm"), EncodeMark(mark)}}));
}

// Leaves the journal open and ready for further units. Numbering runs on from m_nextId rather than
// starting over.
void PostingJournal::reset(const std::vector<PostingMark> &keep)
{
    if (m_fd < 0)
        throw std::logic_error("posting journal not open");
    // Reads errno when called, so it has to come straight after the call that failed.
    const auto fail = [this](const QString &file) {
        return LedgerError(QStringLiteral("The posting journal \"%1\" cannot be written: %2.")
                               .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    };
    std::vector<PostingMark> held;
    for (const PostingMark &m : keep) {
        // The value is not compared: of two marks for the same record the first one given is kept.
        const bool twice = std::any_of(held.begin(), held.end(), [&](const PostingMark &h) {
            return h.kind == m.kind && h.nr == m.nr && h.identity == m.identity;
        });
        if (!twice)
            held.push_back(m);
    }
    if (held.empty()) {
        if (::ftruncate(m_fd, 0) != 0)
            throw fail(path());
        m_end = 0;
    } else {
        // The marks still to set go into a new file that replaces the old one whole.
        QByteArray bytes;
        for (const PostingMark &m : held)
            bytes += Line({{QStringLiteral("hm"), EncodeMark(m)}});
        const QString fresh = path() + QStringLiteral(".new");
        const int fd = ::open(QFile::encodeName(fresh).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            throw fail(fresh);
        // rename() puts the new file in place in one step, so the path leads either to the old
        // journal or to the complete new one. If writing or renaming fails, the old file stays
        // open with m_end unchanged.
        if (::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) != bytes.size()
            || ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path()).constData()) != 0) {
            const LedgerError e = fail(fresh);
            ::close(fd);
            throw e;
        }
        // The old descriptor still refers to the replaced file; later records have to go through
        // the new one, which follows its file through the rename.
        close();
        m_fd = fd;
        m_end = bytes.size();
    }
    m_found = State();
    m_found.heldMarks = held;
}
