#include "ledger/ParadoxFile.h"

#include "ledger/LedgerError.h"
#include "ledger/LedmoorLockFiles.h"
#include "ledger/ParadoxFileParts.h"

#include "ledger/Pxlib.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace ParadoxBytes;

namespace {

// Date fields count days from 1 January of the year 1 (day 1); Qt counts Julian days.
constexpr qint64 JulianDayOfDayZero = 1721425;
constexpr qint64 MsPerDay = 86400000;

// pxlib's conversions need a document only for their error reports.
pxdoc_t *ConversionDoc()
{
    static pxdoc_t *doc = [] {
        PX_boot();
        return PX_new3([](pxdoc_t *, int, const char *, void *) {}, nullptr, nullptr, nullptr, nullptr);
    }();
    return doc;
}

void CollectPxError(pxdoc_t *, int, const char *msg, void *data)
{
    auto *text = static_cast<QString *>(data);
    if (text->isEmpty())
        *text = QString::fromLocal8Bit(msg).trimmed();
}

} // namespace

// Text fields hold the table's code page (Windows 1252 in Ledmoor's books).
struct ParadoxFile::Codec {
    int codePage = 0;
    iconv_t toFile = reinterpret_cast<iconv_t>(-1);
    iconv_t fromFile = reinterpret_cast<iconv_t>(-1);

    bool asciiOnly = false; // the table names no code page: only plain ASCII is written

    static Codec *forCodePage(int codePage)
    {
        static std::map<int, std::unique_ptr<Codec>> codecs;
        auto &slot = codecs[codePage];
        if (!slot) {
            auto c = std::make_unique<Codec>();
            c->codePage = codePage;
            c->asciiOnly = codePage == 0;
            const QByteArray name = "CP" + QByteArray::number(codePage == 0 ? 1252 : codePage);
            c->toFile = iconv_open(name.constData(), "UTF-8");
            c->fromFile = iconv_open("UTF-8", name.constData());
            if (c->toFile == reinterpret_cast<iconv_t>(-1) || c->fromFile == reinterpret_cast<iconv_t>(-1))
                return nullptr;
            slot = std::move(c);
        }
        return slot.get();
    }

    static bool convert(iconv_t cd, const QByteArray &in, QByteArray *out)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out->resize(in.size() * 4 + 8);
        char *src = const_cast<char *>(in.constData());
        size_t srcLeft = size_t(in.size());
        char *dst = out->data();
        size_t dstLeft = size_t(out->size());
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1))
            return false;
        out->resize(out->size() - int(dstLeft));
        return true;
    }

    // False when a character has no place in the code page.
    bool encode(const QString &text, QByteArray *out) const
    {
        bool ascii = true;
        for (const QChar c : text) {
            if (c.unicode() == 0)
                return false;
            if (c.unicode() >= 0x80)
                ascii = false;
        }
        if (ascii) {
            *out = text.toLatin1();
            return true;
        }
        return !asciiOnly && convert(toFile, text.toUtf8(), out);
    }

    QString decode(const char *data, int length) const
    {
        int n = 0;
        bool ascii = true;
        while (n < length && data[n] != '\0') {
            if (quint8(data[n]) >= 0x80)
                ascii = false;
            ++n;
        }
        if (ascii)
            return QString::fromLatin1(data, n);
        QByteArray utf8;
        if (convert(fromFile, QByteArray(data, n), &utf8))
            return QString::fromUtf8(utf8);
        return QString::fromLatin1(data, n); // a byte the code page leaves undefined
    }
};

ParadoxFile::WriterLock::WriterLock(const ParadoxFile &file, short type) : m_file(file)
{
    // Holders keep this lock for a few reads and writes only (the kernel drops it
    // with a killed holder). One that keeps it longer is stopped or hung: after
    // the wait the opener or writer gives up rather than hang the window.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(LockWaitMs);
    int pauseMs = 1;
    for (;;) {
        if (m_file.setLock(type, WriterLockByte, false))
            return;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            throw LedgerError(QStringLiteral("Table \"%1\" cannot be locked: %2.")
                                  .arg(m_file.tableName(), QString::fromLocal8Bit(std::strerror(errno))));
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw LedgerInUse(QStringLiteral("Table \"%1\" is in use: another program or workstation kept it locked for %2 seconds; nothing was done.")
                                  .arg(m_file.tableName())
                                  .arg(LockWaitMs / 1000.0));
        QThread::msleep(ulong(std::min<qint64>(pauseMs, left)));
        pauseMs = std::min(pauseMs * 2, 20);
    }
}

ParadoxFile::WriterLock::~WriterLock()
{
    m_file.setLock(F_UNLCK, WriterLockByte, false);
}

ParadoxFile::ParadoxFile(const QString &path, const QString &tableName, Sharing sharing, bool readOnly)
    : m_path(path), m_tableName(tableName)
{
    const QFileInfo info(path);
    m_folder = info.absolutePath();
    m_fileName = info.fileName();
    const QByteArray native = path.toLocal8Bit();
    m_nativePath = native;
    m_writable = !readOnly;
    m_fd = ::open(native.constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (m_fd < 0 && !readOnly && (errno == EACCES || errno == EROFS) && sharing == Sharing::Shared) {
        m_writable = false;
        m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (m_fd < 0) {
        if (errno == ENOENT)
            throw LedgerError(QStringLiteral("Table \"%1\" does not exist (%2).").arg(tableName, path));
        throw LedgerError(QStringLiteral("Table \"%1\" cannot be opened: %2.").arg(tableName, QString::fromLocal8Bit(std::strerror(errno))));
    }
    try {
        struct stat st {};
        if (::fstat(m_fd, &st) == 0) {
            m_inode = quint64(st.st_ino);
            m_device = quint64(st.st_dev);
        }
        if (sharing == Sharing::Exclusive) {
            // An exclusive opener means to write: Ledmoor's own locks keep it out too.
            checkLedmoorLocks();
            if (!m_writable || !setLock(F_WRLCK, OpenLockByte, false))
                throw LedgerInUse(QStringLiteral("Table \"%1\" is in use by another program or workstation and cannot be opened exclusively.").arg(tableName));
        } else if (!setLock(F_RDLCK, OpenLockByte, false)) {
            throw LedgerInUse(QStringLiteral("Table \"%1\" is opened exclusively by another program or workstation.").arg(tableName));
        }

        WriterLock lock(*this, F_RDLCK);
        const QByteArray bytes = readWhole();
        m_header = readHeader(bytes);
        if (m_header.encryption != 0)
            throw LedgerError(QStringLiteral("Table \"%1\" is password-protected; the program cannot read it.").arg(tableName));
        if (m_header.fileType != 0 && m_header.fileType != 2)
            throw LedgerError(damaged(QStringLiteral("it is not a data table (file type %1)").arg(m_header.fileType)));
        const Layout layout = readLayout(m_header, bytes.size(), &bytes);
        m_codec = Codec::forCodePage(m_header.codePage);
        if (!m_codec)
            throw LedgerError(QStringLiteral("Table \"%1\" uses code page %2, which this system cannot convert.").arg(tableName).arg(m_header.codePage));
        parseFields(bytes);
        m_firstRead.reserve(size_t(m_header.numRecords));
        layout.eachRecord([&](qint64 at) {
            m_firstRead.push_back({bytes.mid(int(at), m_header.recordSize), at});
            return true;
        });
        m_haveFirstRead = true;
        if (layout.tidy())
            remember(layout);
        knowChain(layout);
        if (m_writable)
            findIndexes();
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        throw;
    }
}

ParadoxFile::~ParadoxFile()
{
    if (m_fd >= 0)
        ::close(m_fd); // drops every lock this opener holds
}

QString ParadoxFile::damaged(const QString &what) const
{
    return QStringLiteral("Table \"%1\" is damaged: %2.").arg(m_tableName, what);
}

bool ParadoxFile::setLock(short type, qint64 start, bool wait, qint64 length) const
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(length);
    fl.l_pid = 0;
    int r = 0;
    do {
        r = ::fcntl(m_fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (r != 0 && wait && errno == EINTR);
    return r == 0;
}

qint64 ParadoxFile::fileSize() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw LedgerError(QStringLiteral("Table \"%1\" cannot be read: %2.").arg(m_tableName, QString::fromLocal8Bit(std::strerror(errno))));
    return qint64(st.st_size);
}

QByteArray ParadoxFile::readBytes(qint64 offset, qint64 length) const
{
    if (length > qint64(std::numeric_limits<int>::max() / 2))
        throw LedgerError(damaged(QStringLiteral("it is larger than the program can read")));
    QByteArray out(int(length), '\0');
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, out.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw LedgerError(QStringLiteral("Table \"%1\" cannot be read: %2.").arg(m_tableName, QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (n == 0)
            throw LedgerError(damaged(QStringLiteral("the file is cut short")));
        done += n;
    }
    return out;
}

// The whole file; a small table in one read, without asking for its size first.
QByteArray ParadoxFile::readWhole() const
{
    constexpr int First = 64 * 1024;
    QByteArray out(First, '\0');
    qint64 done = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, out.data() + done, size_t(out.size() - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw LedgerError(QStringLiteral("Table \"%1\" cannot be read: %2.").arg(m_tableName, QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (n == 0)
            break;
        done += n;
        if (done == out.size()) {
            struct stat st {};
            if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
                throw LedgerError(QStringLiteral("Table \"%1\" is not a file (%2).").arg(m_tableName, m_path));
            if (qint64(st.st_size) <= done)
                break;
            if (qint64(st.st_size) > qint64(std::numeric_limits<int>::max() / 2))
                throw LedgerError(damaged(QStringLiteral("it is larger than the program can read")));
            out.resize(int(st.st_size));
        }
    }
    out.resize(int(done));
    return out;
}

void ParadoxFile::writeBytes(qint64 offset, const QByteArray &bytes) const
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(m_fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw LedgerError(QStringLiteral("Table \"%1\" cannot be written: %2.").arg(m_tableName, QString::fromLocal8Bit(std::strerror(errno))));
        }
        done += n;
    }
}

ParadoxHeader ParadoxFile::readHeader(const QByteArray &bytes) const
{
    if (bytes.size() < 0x58)
        throw LedgerError(damaged(QStringLiteral("the file is too short to hold a table header")));
    const char *p = bytes.constData();
    ParadoxHeader h;
    h.recordSize = get16(p + 0x00);
    h.headerSize = get16(p + 0x02);
    h.fileType = quint8(p[0x04]);
    h.maxTableSize = quint8(p[0x05]);
    h.numRecords = qint32(get32(p + 0x06));
    h.nextBlock = get16(p + 0x0A);
    h.fileBlocks = get16(p + 0x0C);
    h.firstBlock = get16(p + 0x0E);
    h.lastBlock = get16(p + 0x10);
    h.numFields = get16s(p + 0x21);
    h.encryption = get32(p + 0x25);
    h.fileVersionId = quint8(p[0x39]);
    h.maxBlocks = get16(p + 0x3A);
    h.firstFreeBlock = get16(p + 0x4D);
    h.changeCount = quint8(p[ChangeCountAt]);
    h.between = QByteArray(p + CountersAt + CountersSize, ChangeCountAt - CountersAt - CountersSize);
    const bool dataHeader = h.fileVersionId >= 5;
    if (dataHeader && bytes.size() >= 0x78) {
        if (h.encryption == 0xFF00FF00u)
            h.encryption = get32(p + 0x5C);
        h.codePage = get16(p + 0x6A);
    } else if (h.encryption == 0xFF00FF00u) {
        h.encryption = 0;
    }

    if (h.fileVersionId < 3 || h.fileVersionId > 15)
        throw LedgerError(damaged(QStringLiteral("its header holds an unknown file version (%1)").arg(h.fileVersionId)));
    if (h.maxTableSize < 1 || h.maxTableSize > 32)
        throw LedgerError(damaged(QStringLiteral("its header holds an impossible block size (%1 KiB)").arg(h.maxTableSize)));
    if (h.numFields < 1 || h.numFields > 255)
        throw LedgerError(damaged(QStringLiteral("its header holds an impossible number of fields (%1)").arg(h.numFields)));
    const int minHeader = (dataHeader ? 0x78 : 0x58) + h.numFields * 2;
    if (h.headerSize < minHeader || h.headerSize > bytes.size())
        throw LedgerError(damaged(h.headerSize > bytes.size() ? QStringLiteral("the file is cut short inside its header")
                                                              : QStringLiteral("its header size is impossible")));
    if (h.recordSize < 1 || h.recordSize > h.blockSize() - BlockHeadSize)
        throw LedgerError(damaged(QStringLiteral("its record size (%1) does not fit its blocks").arg(h.recordSize)));
    if (h.numRecords < 0)
        throw LedgerError(damaged(QStringLiteral("its header counts %1 records").arg(h.numRecords)));
    return h;
}

// The header as it now stands: what a write may have changed (the counters and
// the bytes up to the change count, the blocks' count of the file) read again
// over the rest as the table was opened, whose shape no writer of the layer
// changes (a restructured table is refused).
ParadoxHeader ParadoxFile::readHeaderFromFile() const
{
    return headerFrom(readBytes(0, std::min(m_header.headerSize, 0x58)));
}

ParadoxHeader ParadoxFile::headerFrom(const QByteArray &bytes) const
{
    const char *p = bytes.constData();
    if (get16(p + 0x00) != m_header.recordSize || get16(p + 0x02) != m_header.headerSize || quint8(p[0x04]) != m_header.fileType
        || quint8(p[0x05]) != m_header.maxTableSize || get16s(p + 0x21) != m_header.numFields)
        throw LedgerError(QStringLiteral("Table \"%1\" was restructured by another program while open; close and open it again.").arg(m_tableName));
    ParadoxHeader h = m_header;
    h.numRecords = qint32(get32(p + 0x06));
    h.nextBlock = get16(p + 0x0A);
    h.fileBlocks = get16(p + 0x0C);
    h.firstBlock = get16(p + 0x0E);
    h.lastBlock = get16(p + 0x10);
    h.maxBlocks = get16(p + 0x3A);
    h.firstFreeBlock = get16(p + 0x4D);
    h.changeCount = quint8(p[ChangeCountAt]);
    h.between = QByteArray(p + CountersAt + CountersSize, ChangeCountAt - CountersAt - CountersSize);
    if (h.numRecords < 0)
        throw LedgerError(damaged(QStringLiteral("its header counts %1 records").arg(h.numRecords)));
    return h;
}

bool ParadoxFile::replaced() const
{
    struct stat now {};
    return ::stat(m_nativePath.constData(), &now) != 0 || quint64(now.st_ino) != m_inode || quint64(now.st_dev) != m_device;
}

void ParadoxFile::checkSameShape(const ParadoxHeader &h) const
{
    if (h.recordSize != m_header.recordSize || h.headerSize != m_header.headerSize || h.fileType != m_header.fileType
        || h.maxTableSize != m_header.maxTableSize || h.numFields != m_header.numFields)
        throw LedgerError(QStringLiteral("Table \"%1\" was restructured by another program while open; close and open it again.").arg(m_tableName));
}

qint64 ParadoxFile::blockStart(int block) const
{
    return m_header.headerSize + qint64(block - 1) * m_header.blockSize();
}

// Follows the data blocks from the header's first block to its last. What a
// killed writer of this layer leaves is read, not refused: records beyond the
// header's count, a last block that points on, blocks beyond the header's
// count of blocks, and a table emptied down to no chain but with blocks left.
ParadoxFile::Layout ParadoxFile::readLayout(const ParadoxHeader &h, qint64 size, const QByteArray *bytes) const
{
    Layout l;
    l.h = h;
    if (h.firstBlock == 0) {
        if (h.numRecords != 0 || h.lastBlock != 0)
            throw LedgerError(damaged(QStringLiteral("its header counts %1 records and %2 blocks but names no data block").arg(h.numRecords).arg(h.fileBlocks)));
        return l;
    }
    const int blockSize = h.blockSize();
    const int perBlock = (blockSize - BlockHeadSize) / h.recordSize;
    if (h.firstBlock > h.fileBlocks || h.lastBlock < 1 || h.lastBlock > h.fileBlocks)
        throw LedgerError(damaged(QStringLiteral("its header names blocks %1 to %2 of %3").arg(h.firstBlock).arg(h.lastBlock).arg(h.fileBlocks)));
    std::vector<char> seen(size_t(h.fileBlocks) + 1, 0);
    int b = h.firstBlock;
    for (;;) {
        if (b < 1 || b > h.fileBlocks)
            throw LedgerError(damaged(QStringLiteral("its chain of data blocks leads to block %1 of %2").arg(b).arg(h.fileBlocks)));
        if (seen[size_t(b)])
            throw LedgerError(damaged(QStringLiteral("its chain of data blocks runs in a circle at block %1").arg(b)));
        seen[size_t(b)] = 1;
        const qint64 start = h.headerSize + qint64(b - 1) * blockSize;
        if (start + blockSize > size)
            throw LedgerError(damaged(QStringLiteral("the file is cut short: block %1 lies beyond its end").arg(b)));
        const QByteArray head = bytes ? bytes->mid(int(start), BlockHeadSize) : readBytes(start, BlockHeadSize);
        const int add = get16s(head.constData() + 4);
        const int count = BlockCount(head.constData(), h.recordSize);
        if ((add + h.recordSize) % h.recordSize != 0 || count < 0 || count > perBlock)
            throw LedgerError(damaged(QStringLiteral("block %1 claims an impossible number of records").arg(b)));
        const int next = get16(head.constData());
        l.blocks.push_back(b);
        l.stored.push_back(count);
        l.prev.push_back(get16(head.constData() + 2));
        if (b == h.lastBlock) {
            l.lastNext = next;
            break;
        }
        if (next == 0)
            throw LedgerError(damaged(QStringLiteral("its chain of data blocks ends at block %1 before the last block %2").arg(b).arg(h.lastBlock)));
        b = next;
    }
    if (l.storedTotal() < h.numRecords)
        throw LedgerError(damaged(QStringLiteral("its header counts %1 records but its data blocks hold %2").arg(h.numRecords).arg(l.storedTotal())));
    return l;
}

void ParadoxFile::parseFields(const QByteArray &bytes)
{
    // A table opened again with the same header (counters aside) has the same
    // fields: pxlib parses each header once. The counter table is opened for
    // every identifier a run takes.
    struct Parsed {
        QByteArray header;
        std::vector<ParadoxField> fields;
        QString headerName;
    };
    static std::map<QString, Parsed> parsed;
    QByteArray header = bytes.left(m_header.headerSize);
    std::memset(header.data() + 0x06, 0, 0x12 - 0x06); // records and blocks
    header[ChangeCountAt] = 0;
    std::memset(header.data() + 0x3A, 0, 2);           // maxBlocks
    const auto known = parsed.find(m_path);
    if (known != parsed.end() && known->second.header == header) {
        m_fields = known->second.fields;
        m_headerName = known->second.headerName;
        return;
    }
    // pxlib reads the header without its counters: it has no blocks to walk
    // (nor warnings to print about records a killed writer left).
    parseFieldsWithPxlib(header);
    parsed[m_path] = Parsed{header, m_fields, m_headerName};
}

void ParadoxFile::parseFieldsWithPxlib(const QByteArray &bytes)
{
    QString error;
    pxdoc_t *doc = PX_new3(CollectPxError, nullptr, nullptr, nullptr, &error);
    FILE *fp = fmemopen(const_cast<char *>(bytes.constData()), size_t(bytes.size()), "rb");
    if (!doc || !fp) {
        if (fp)
            std::fclose(fp);
        if (doc)
            PX_delete(doc);
        throw LedgerError(QStringLiteral("Table \"%1\" cannot be read: out of memory.").arg(m_tableName));
    }
    const int opened = PX_open_fp(doc, fp);
    std::vector<ParadoxField> fields;
    QString headerName;
    if (opened >= 0) {
        const int n = PX_get_num_fields(doc);
        const pxfield_t *pf = PX_get_fields(doc);
        int offset = 0;
        for (int i = 0; pf && i < n; ++i) {
            ParadoxField f;
            f.name = m_codec->decode(pf[i].px_fname, int(std::strlen(pf[i].px_fname)));
            f.type = quint8(pf[i].px_ftype);
            f.length = pf[i].px_flen;
            f.offset = offset;
            offset += f.length;
            fields.push_back(f);
        }
        if (doc->px_head && doc->px_head->px_tablename)
            headerName = m_codec->decode(doc->px_head->px_tablename, int(std::strlen(doc->px_head->px_tablename)));
        PX_close(doc);
    }
    std::fclose(fp);
    PX_delete(doc);
    if (opened < 0)
        throw LedgerError(damaged(error.isEmpty() ? QStringLiteral("its header cannot be read") : error));
    int total = 0;
    for (const ParadoxField &f : fields) {
        if (f.name.isEmpty() || f.length < 1)
            throw LedgerError(damaged(QStringLiteral("its field list is unreadable")));
        total += f.length;
    }
    if (int(fields.size()) != m_header.numFields || total != m_header.recordSize)
        throw LedgerError(damaged(QStringLiteral("its fields (%1 bytes) do not make up its records (%2 bytes)").arg(total).arg(m_header.recordSize)));
    m_fields = std::move(fields);
    m_headerName = headerName;
}

int ParadoxFile::fieldIndex(const QString &name) const
{
    // Callers name fields by the same few texts again and again: the one found
    // last for the same text comes first.
    const auto hint = m_fieldHints.find(name.constData());
    if (hint != m_fieldHints.end() && m_fields[size_t(hint->second)].name.compare(name, Qt::CaseInsensitive) == 0)
        return hint->second;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            if (m_fieldHints.size() < 256)
                m_fieldHints[name.constData()] = int(i);
            return int(i);
        }
    }
    return -1;
}

std::vector<ParadoxRecord> ParadoxFile::readAll()
{
    if (m_haveFirstRead) {
        m_haveFirstRead = false;
        return std::move(m_firstRead);
    }
    std::vector<ParadoxRecord> out;
    out.reserve(size_t(std::max<qint64>(m_header.numRecords, 0)));
    scan([&](const char *record, qint64 offset) {
        out.push_back({QByteArray(record, m_header.recordSize), offset});
        return true;
    });
    return out;
}

void ParadoxFile::scan(const std::function<bool(const char *record, qint64 offset)> &visit)
{
    m_haveFirstRead = false;
    m_firstRead.clear();
    WriterLock lock(*this, F_RDLCK);
    const QByteArray bytes = readWhole();
    const ParadoxHeader h = readHeader(bytes);
    checkSameShape(h);
    const Layout l = readLayout(h, bytes.size(), &bytes);
    l.eachRecord([&](qint64 at) { return visit(bytes.constData() + at, at); });
}

void ParadoxFile::locate(qint64 offset, int *block, int *slot) const
{
    const qint64 rel = offset - m_header.headerSize;
    const qint64 inBlock = rel % m_header.blockSize() - BlockHeadSize;
    if (rel < 0 || inBlock < 0 || inBlock % m_header.recordSize != 0)
        throw std::logic_error("not the offset of a record");
    *block = int(rel / m_header.blockSize()) + 1;
    *slot = int(inBlock / m_header.recordSize);
}

// The block from its head to the end of a record, or empty when the block no
// longer holds that record (another opener removed records from it).
QByteArray ParadoxFile::blockThrough(qint64 offset) const
{
    int block = 0, slot = 0;
    locate(offset, &block, &slot);
    const qint64 start = blockStart(block);
    QByteArray bytes;
    try {
        bytes = readBytes(start, offset + m_header.recordSize - start);
    } catch (const LedgerError &) {
        return QByteArray(); // beyond the end of the file
    }
    if (slot > get16s(bytes.constData() + 4) / m_header.recordSize)
        return QByteArray();
    return bytes;
}

// The header and the block through a record, as readHeaderFromFile() and
// blockThrough() read them; a record near the start of the file (the counter
// row's) in one read.
ParadoxHeader ParadoxFile::headerAndBlockThrough(qint64 offset, QByteArray *block) const
{
    constexpr qint64 OneRead = 16 * 1024;
    const qint64 end = offset + m_header.recordSize;
    if (end > OneRead)
        return *block = blockThrough(offset), readHeaderFromFile();
    int number = 0, slot = 0;
    locate(offset, &number, &slot);
    QByteArray all;
    try {
        all = readBytes(0, end);
    } catch (const LedgerError &) {
        *block = QByteArray(); // beyond the end of the file
        return readHeaderFromFile();
    }
    *block = all.mid(int(blockStart(number)));
    if (slot > get16s(block->constData() + 4) / m_header.recordSize)
        *block = QByteArray();
    return headerFrom(all.left(0x58));
}

QByteArray ParadoxFile::reread(qint64 offset)
{
    // Without the writers' lock: the caller holds the record's lock, so nobody
    // rewrites it, and should a delete elsewhere move it, the rewrite finds the
    // bytes changed and writes nothing.
    const QByteArray bytes = blockThrough(offset);
    if (bytes.isEmpty())
        throw LedgerRowChanged(QStringLiteral("Table \"%1\": the record was removed by another program; read the table again.").arg(m_tableName));
    return bytes.right(m_header.recordSize);
}

bool ParadoxFile::isSupportedType(int field) const
{
    switch (m_fields[size_t(field)].type) {
    case pxfAlpha: case pxfDate: case pxfShort: case pxfLong: case pxfCurrency: case pxfNumber:
    case pxfLogical: case pxfTime: case pxfTimestamp: case pxfAutoInc:
        return true;
    default:
        return false;
    }
}

QString ParadoxFile::typeName(int type, int length)
{
    switch (type) {
    case pxfAlpha: return QStringLiteral("text(%1)").arg(length);
    case pxfDate: return QStringLiteral("date");
    case pxfShort: return QStringLiteral("short integer");
    case pxfLong: return QStringLiteral("integer");
    case pxfCurrency: return QStringLiteral("money");
    case pxfNumber: return QStringLiteral("float");
    case pxfLogical: return QStringLiteral("logical");
    case pxfTime: return QStringLiteral("time");
    case pxfTimestamp: return QStringLiteral("date-time");
    case pxfAutoInc: return QStringLiteral("autoincrement");
    default: return QStringLiteral("type 0x%1").arg(type, 2, 16, QLatin1Char('0'));
    }
}

QVariant ParadoxFile::decode(const QByteArray &record, int field) const
{
    return decode(record.constData(), field);
}

QVariant ParadoxFile::decode(const char *record, int field) const
{
    const ParadoxField &f = m_fields[size_t(field)];
    char *p = const_cast<char *>(record) + f.offset;
    if (f.type == pxfAlpha)
        return m_codec->decode(p, f.length);
    // A blank field is all zeros; pxlib would read a blank number as the smallest one.
    bool blank = true;
    for (int i = 0; i < f.length && blank; ++i)
        blank = p[i] == 0;
    if (blank)
        return QVariant();
    pxdoc_t *doc = ConversionDoc();
    switch (f.type) {
    case pxfLong:
    case pxfAutoInc: {
        long v = 0;
        return PX_get_data_long(doc, p, 4, &v) > 0 ? QVariant(int(v)) : QVariant();
    }
    case pxfShort: {
        short v = 0;
        return PX_get_data_short(doc, p, 2, &v) > 0 ? QVariant(int(v)) : QVariant();
    }
    case pxfNumber:
    case pxfCurrency: {
        double v = 0;
        return PX_get_data_double(doc, p, 8, &v) > 0 ? QVariant(v) : QVariant();
    }
    case pxfLogical: {
        char v = 0;
        return PX_get_data_byte(doc, p, 1, &v) > 0 ? QVariant(v != 0) : QVariant();
    }
    case pxfDate: {
        long v = 0;
        if (PX_get_data_long(doc, p, 4, &v) <= 0)
            return QVariant();
        return QDate::fromJulianDay(v + JulianDayOfDayZero);
    }
    case pxfTime: {
        long v = 0;
        if (PX_get_data_long(doc, p, 4, &v) <= 0)
            return QVariant();
        return QTime::fromMSecsSinceStartOfDay(int(v));
    }
    case pxfTimestamp: {
        double v = 0;
        if (PX_get_data_double(doc, p, 8, &v) <= 0)
            return QVariant();
        const qint64 ms = std::llround(v);
        return QDateTime(QDate::fromJulianDay(ms / MsPerDay + JulianDayOfDayZero),
                         QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay)));
    }
    default:
        return QVariant();
    }
}

void ParadoxFile::encode(QByteArray &record, int field, const QVariant &value, int clipTo) const
{
    const ParadoxField &f = m_fields[size_t(field)];
    const auto refuse = [&](const QString &why) {
        return LedgerError(QStringLiteral("Table \"%1\", field \"%2\": %3").arg(m_tableName, f.name, why));
    };
    QByteArray bytes(f.length, '\0'); // a null value is all zeros
    const bool null = !value.isValid() || value.isNull();
    pxdoc_t *doc = ConversionDoc();
    const auto toInteger = [&](qint64 lo, qint64 hi) {
        bool ok = false;
        qint64 v = 0;
        if (value.typeId() == QMetaType::Double) {
            const double d = value.toDouble();
            ok = std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e18;
            v = ok ? qint64(d) : 0;
        } else if (value.typeId() == QMetaType::Bool) {
            ok = true;
            v = value.toBool() ? 1 : 0;
        } else {
            v = value.toString().trimmed().toLongLong(&ok);
        }
        if (!ok)
            throw refuse(QStringLiteral("'%1' is not a valid integer value").arg(value.toString()));
        if (v < lo || v > hi)
            throw refuse(QStringLiteral("%1 is out of the field's range").arg(v));
        return v;
    };
    const auto toDouble = [&]() {
        bool ok = false;
        const double v = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            throw refuse(QStringLiteral("'%1' is not a valid floating point value").arg(value.toString()));
        return v;
    };
    if (!null) {
        switch (f.type) {
        case pxfAlpha: {
            QString text = value.toString();
            const bool clip = clipTo >= 0;
            if (clip && text.size() > clipTo)
                text = text.left(clipTo > 0 && text.at(clipTo - 1).isHighSurrogate() ? clipTo - 1 : clipTo);
            QByteArray encoded;
            if (!m_codec->encode(text, &encoded))
                throw refuse(m_codec->asciiOnly
                                 ? QStringLiteral("the text \"%1\" holds a character beyond plain ASCII, and the table names no code page").arg(text)
                                 : QStringLiteral("the text \"%1\" holds a character that code page %2 cannot store").arg(text).arg(m_codec->codePage));
            if (encoded.size() > f.length) {
                if (!clip)
                    throw refuse(QStringLiteral("the text \"%1\" is longer than the field's %2 characters").arg(text).arg(f.length));
                qsizetype keep = std::min<qsizetype>(text.size(), f.length);
                do {
                    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
                        --keep;
                    m_codec->encode(text.left(keep), &encoded);
                } while (encoded.size() > f.length && --keep >= 0);
            }
            std::memcpy(bytes.data(), encoded.constData(), size_t(encoded.size()));
            break;
        }
        case pxfLong:
            // The smallest 32-bit number has the bytes of a null field.
            PX_put_data_long(doc, bytes.data(), 4, int(toInteger(-2147483647LL, 2147483647LL)));
            break;
        case pxfShort:
            PX_put_data_short(doc, bytes.data(), 2, short(toInteger(-32767, 32767)));
            break;
        case pxfNumber:
        case pxfCurrency:
            PX_put_data_double(doc, bytes.data(), 8, toDouble());
            break;
        case pxfLogical: {
            bool v = false;
            if (value.typeId() == QMetaType::QString) {
                const QString t = value.toString().trimmed();
                if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                    v = true;
                else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0)
                    v = toInteger(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()) != 0;
            } else {
                v = value.toBool();
            }
            PX_put_data_byte(doc, bytes.data(), 1, v ? 1 : 0);
            break;
        }
        case pxfDate: {
            const QDate d = value.typeId() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate();
            if (!d.isValid())
                throw refuse(QStringLiteral("'%1' is not a valid date").arg(value.toString()));
            const qint64 days = d.toJulianDay() - JulianDayOfDayZero;
            if (days < 1 || days > 2147483647LL)
                throw refuse(QStringLiteral("the date %1 is out of the field's range").arg(d.toString(Qt::ISODate)));
            PX_put_data_long(doc, bytes.data(), 4, int(days));
            break;
        }
        case pxfTime: {
            const QTime t = value.toTime();
            if (!t.isValid())
                throw refuse(QStringLiteral("'%1' is not a valid time").arg(value.toString()));
            PX_put_data_long(doc, bytes.data(), 4, t.msecsSinceStartOfDay());
            break;
        }
        case pxfTimestamp: {
            const QDateTime dt = value.typeId() == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0)) : value.toDateTime();
            if (!dt.isValid())
                throw refuse(QStringLiteral("'%1' is not a valid date and time").arg(value.toString()));
            const qint64 days = dt.date().toJulianDay() - JulianDayOfDayZero;
            if (days < 1)
                throw refuse(QStringLiteral("the date %1 is out of the field's range").arg(dt.date().toString(Qt::ISODate)));
            PX_put_data_double(doc, bytes.data(), 8, double(days * MsPerDay + dt.time().msecsSinceStartOfDay()));
            break;
        }
        case pxfAutoInc:
            throw refuse(QStringLiteral("an autoincrement field is filled by the table engine"));
        default:
            throw refuse(QStringLiteral("the program cannot write a field of %1").arg(typeName(f.type, f.length)));
        }
    } else if (!isSupportedType(field)) {
        throw refuse(QStringLiteral("the program cannot write a field of %1").arg(typeName(f.type, f.length)));
    }
    std::memcpy(record.data() + f.offset, bytes.constData(), size_t(f.length));
}

bool ParadoxFile::readIndexDefinition(const QString &path, QString *indexName, QStringList *fields)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024)
        return false;
    QByteArray bytes = file.readAll();
    if (bytes.size() < 0x58)
        return false;
    const int type = quint8(bytes.at(4));
    if (type != 3 && type != 5 && type != 6 && type != 8)
        return false;
    // The header alone, without its counters: pxlib has no blocks to walk.
    bytes.truncate(std::min<int>(int(bytes.size()), get16(bytes.constData() + 2)));
    std::memset(bytes.data() + CountersAt, 0, CountersSize);
    QString error;
    pxdoc_t *doc = PX_new3(CollectPxError, nullptr, nullptr, nullptr, &error);
    FILE *fp = fmemopen(const_cast<char *>(bytes.constData()), size_t(bytes.size()), "rb");
    bool ok = doc && fp && PX_open_fp(doc, fp) >= 0;
    if (ok) {
        const int n = PX_get_num_fields(doc);
        const pxfield_t *pf = PX_get_fields(doc);
        fields->clear();
        for (int i = 0; pf && i < n; ++i)
            *fields << QString::fromLatin1(pf[i].px_fname);
        *indexName = doc->px_head && doc->px_head->px_tablename ? QString::fromLatin1(doc->px_head->px_tablename) : QString();
        if (indexName->isEmpty() && !fields->isEmpty())
            *indexName = fields->first(); // a single-field index goes by its field's name
        ok = !fields->isEmpty();
        PX_close(doc);
    }
    if (fp)
        std::fclose(fp);
    if (doc)
        PX_delete(doc);
    return ok;
}

