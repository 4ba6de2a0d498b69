/*
 * Builds ledger books in a temporary folder, reads and writes whole files, makes and decodes
 * Paradox tables through pxlib alone, and runs a second process that tests talk to over its
 * standard streams. ReadWithPxlib fills a PxTable: Complain stores pxlib's first error in it,
 * StderrCapture supplies the printed warnings, and the record bytes are kept beside their decoded
 * values. Read failures come back in the table's error text, while a failed write, table creation
 * or helper start throws. A Helper starts in its constructor and is killed by its destructor if
 * still running.
 */
#include "LedgerFixture.h"

#include "ledger/Pxlib.h"
#include "ledger/tools/LedgerBooks.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <unistd.h>

TestBooks::TestBooks()
{
    CreateLedgerBooks(dir.path(), 2024);
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    // An unreadable file gives the same empty array as an empty one, so callers cannot tell the
    // two apart.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

int PxTable::field(const QString &name) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return int(i);
    throw std::runtime_error("no field " + name.toStdString());
}

namespace {

void Complain(pxdoc_t *, int, const char *msg, void *data)
{
    auto *t = static_cast<PxTable *>(data);
    if (t->error.isEmpty())
        t->error = QString::fromLocal8Bit(msg);
}

QString FromWindows1252(const char *data, int length)
{
    iconv_t cd = iconv_open("UTF-8", "CP1252");
    // A CP1252 character needs at most three bytes in UTF-8, so the buffer cannot run out. For one
    // euro sign it has 8 bytes, iconv leaves dstLeft at 5, and the resize below keeps 3.
    QByteArray out(length * 4 + 4, '\0');
    char *src = const_cast<char *>(data);
    size_t srcLeft = size_t(length);
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - int(dstLeft));
    return QString::fromUtf8(out);
}

} // namespace

namespace {

// pxlib prints its warnings on the standard error; they are caught in a file.
class StderrCapture {
public:
    StderrCapture()
    {
        // Text already buffered must reach the real stderr before descriptor 2 is redirected.
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture() { release(); }
    QString release()
    {
        // A null file means an earlier call has already restored stderr, so the destructor does
        // nothing after an explicit release.
        if (!m_file)
            return QString();
        // Flushed while descriptor 2 still points at the file; otherwise buffered warnings would
        // escape to the real stderr.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        std::rewind(m_file);
        QByteArray text;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            text.append(buffer, qsizetype(n));
        std::fclose(m_file);
        m_file = nullptr;
        return QString::fromLocal8Bit(text).trimmed();
    }

private:
    int m_saved = -1;
    FILE *m_file = nullptr;
};

} // namespace

// A blank value and an empty string both become an empty cell, so 7, blank, true gives "7||true".
QStringList RowTexts(const PxTable &t, const QStringList &fields)
{
    QStringList out;
    for (size_t r = 0; r < t.values.size(); ++r) {
        QStringList cells;
        for (const QString &f : fields)
            cells << t.value(int(r), f).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

PxTable ReadWithPxlib(const QString &path)
{
    PxTable t;
    StderrCapture capture;
    pxdoc_t *doc = PX_new2(Complain, nullptr, nullptr, nullptr);
    // Complain casts this pointer to a PxTable, so it has to be set before the open can report an
    // error.
    doc->errorhandler_user_data = &t;
    if (PX_open_file(doc, QFile::encodeName(path).constData()) < 0) {
        if (t.error.isEmpty())
            t.error = QStringLiteral("pxlib cannot open the file");
        PX_delete(doc);
        t.warnings = capture.release();
        return t;
    }
    t.numRecords = PX_get_num_records(doc);
    t.recordSize = PX_get_recordsize(doc);
    const pxfield_t *pf = PX_get_fields(doc);
    for (int i = 0; i < PX_get_num_fields(doc); ++i)
        t.fields.push_back({QString::fromLatin1(pf[i].px_fname), pf[i].px_ftype, pf[i].px_flen});
    QByteArray record(t.recordSize, '\0');
    for (int r = 0; r < t.numRecords; ++r) {
        // A failed read ends the loop, so values can hold fewer rows than numRecords says.
        if (!PX_get_record(doc, r, record.data())) {
            if (t.error.isEmpty())
                t.error = QStringLiteral("record %1 cannot be read").arg(r);
            break;
        }
        // The kept copy shares its bytes with record until record.data() detaches it, so later
        // reads and decoding leave raw untouched.
        t.raw.push_back(record);
        QVariantList row;
        int offset = 0;
        for (const PxField &f : t.fields) {
            char *p = record.data() + offset;
            // Advanced before the blank check, whose continue would otherwise misalign the fields
            // after it. Lengths 4, 30 and 2 start at 0, 4 and 34.
            offset += f.length;
            // Alpha fields are left out because their blank is an empty string, not a null value.
            if (f.type != pxfAlpha && QByteArray(p, f.length).count('\0') == f.length) {
                row << QVariant(); // Paradox's blank: every byte zero
                continue;
            }
            long l = 0;
            double d = 0;
            short s = 0;
            char c = 0;
            char *text = nullptr;
            switch (f.type) {
            case pxfAlpha:
                if (PX_get_data_alpha(doc, p, f.length, &text) > 0) {
                    row << FromWindows1252(text, int(std::strlen(text)));
                    doc->free(doc, text);
                } else {
                    row << QString();
                }
                break;
            case pxfLong:
            case pxfAutoInc:
                row << (PX_get_data_long(doc, p, f.length, &l) > 0 ? QVariant(qlonglong(l)) : QVariant());
                break;
            case pxfShort:
                row << (PX_get_data_short(doc, p, f.length, &s) > 0 ? QVariant(int(s)) : QVariant());
                break;
            case pxfNumber:
            case pxfCurrency:
                row << (PX_get_data_double(doc, p, f.length, &d) > 0 ? QVariant(d) : QVariant());
                break;
            case pxfLogical:
                row << (PX_get_data_byte(doc, p, f.length, &c) > 0 ? QVariant(c != 0) : QVariant());
                break;
            case pxfDate:
                // Day 1 is 1 January of year 1, Julian day 1721426; a stored 738886 gives 2460311,
                // which is 1 January 2024.
                row << (PX_get_data_long(doc, p, f.length, &l) > 0 ? QVariant(QDate::fromJulianDay(l + 1721425)) : QVariant());
                break;
            case pxfTime:
                row << (PX_get_data_long(doc, p, f.length, &l) > 0 ? QVariant(QTime::fromMSecsSinceStartOfDay(int(l))) : QVariant());
                break;
            case pxfTimestamp:
                if (PX_get_data_double(doc, p, f.length, &d) > 0) {
                    // Milliseconds on the same day count: 90000000 splits into day 1 and 3600000
                    // ms, which is 01:00 on 1 January of year 1.
                    const qint64 ms = qint64(d);
                    row << QDateTime(QDate::fromJulianDay(ms / 86400000 + 1721425), QTime::fromMSecsSinceStartOfDay(int(ms % 86400000)));
                } else {
                    row << QVariant();
                }
                break;
            default:
                row << QByteArray(p, f.length);
            }
        }
        t.values.push_back(row);
    }
    PX_close(doc);
    PX_delete(doc);
    // Released after the close and delete, so anything they print is caught too.
    t.warnings = capture.release();
    return t;
}

void CreatePxTable(const QString &path, const std::vector<PxField> &fields)
{
    pxdoc_t *doc = PX_new();
    // pxlib keeps this array and its names and frees them with the document, so both must come
    // from the document's own allocator.
    auto *pf = static_cast<pxfield_t *>(doc->malloc(doc, fields.size() * sizeof(pxfield_t), "fields"));
    for (size_t i = 0; i < fields.size(); ++i) {
        pf[i].px_fname = PX_strdup(doc, fields[i].name.toLatin1().constData());
        pf[i].px_ftype = char(fields[i].type);
        pf[i].px_flen = fields[i].length;
        pf[i].px_fdc = 0;
    }
    if (PX_create_file(doc, pf, int(fields.size()), QFile::encodeName(path).constData(), pxfFileTypNonIndexDB) < 0)
        throw std::runtime_error("pxlib cannot create " + path.toStdString());
    PX_close(doc);
    PX_delete(doc);
}

QString HelperPath()
{
    return QStringLiteral(LEDGER_HELPER);
}

Helper::Helper(const QStringList &args)
{
    // Keeps error output out of the lines readLine returns, and lets it quote that output on a
    // timeout.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(HelperPath(), args);
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("the helper does not start");
}

Helper::~Helper()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString Helper::readLine(int timeoutMs)
{
    // The timeout restarts with each chunk that arrives, so a line sent in pieces can take longer
    // than timeoutMs. On failure the marker text is returned instead of an exception, and a
    // comparison with the expected line then shows the helper's stderr.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(timeoutMs))
            return QStringLiteral("<no line; stderr: %1>").arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
    }
    return QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

void Helper::kill()
{
    m_process.kill(); // SIGKILL: no destructor, no clean-up runs
    // Waiting here means the process is normally gone, and its locks with it, before the test goes
    // on.
    m_process.waitForFinished(10000);
}

void Helper::finish()
{
    m_process.closeWriteChannel();
    m_process.waitForFinished(10000);
}

void GoTogether(Helper &a, Helper &b)
{
    // A failed assertion returns from this function only; the calling test continues, with neither
    // helper told to go.
    ASSERT_EQ(a.readLine(), QStringLiteral("ready"));
    ASSERT_EQ(b.readLine(), QStringLiteral("ready"));
    a.process().write("go\n");
    b.process().write("go\n");
    a.process().waitForBytesWritten(5000);
    b.process().waitForBytesWritten(5000);
}
