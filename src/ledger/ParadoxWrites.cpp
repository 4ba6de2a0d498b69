// The writes of ParadoxFile: append, edit in place, statements that change or
// delete records, and putting right what a killed writer left. Each step is one
// write, ordered so that the table reads whole after any of them (see
// ParadoxFile.h).

#include "ledger/ParadoxFile.h"

#include "ledger/LedgerError.h"
#include "ledger/LedmoorLockFiles.h"
#include "ledger/ParadoxFileParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace ParadoxBytes;

namespace {

// The head of a block that no longer belongs to the chain: it holds nothing,
// so that no reader or writer takes what is left in it for live records.
QByteArray EmptyHead(int recordSize)
{
    QByteArray head(BlockHeadSize, '\0');
    put16(head.data() + 4, -recordSize);
    return head;
}

QByteArray Counters(const ParadoxHeader &h)
{
    QByteArray c(CountersSize, '\0');
    put32(c.data(), quint32(h.numRecords));
    put16(c.data() + 4, h.nextBlock);
    put16(c.data() + 6, h.fileBlocks);
    put16(c.data() + 8, h.firstBlock);
    put16(c.data() + 10, h.lastBlock);
    return c;
}

// The index files of a table: its base name with ".X.." or ".Y.." (".X01",
// ".XG0", ".YG0"), in any case.
bool IsIndexFileOf(const QString &file, const QString &base)
{
    return file.size() > base.size() + 1 && file.startsWith(base, Qt::CaseInsensitive) && file.at(base.size()) == QLatin1Char('.')
        && (file.at(base.size() + 1).toUpper() == QLatin1Char('X') || file.at(base.size() + 1).toUpper() == QLatin1Char('Y'));
}

} // namespace

// The last block's records and those before it, as the fast path of an append
// needs them.
struct ParadoxFile::Tail {
    ParadoxHeader h;
    int lastStored = 0;
    qint64 before = 0;
};

// Record locks over whole stretches of records, taken for the length of a
// delete: the records it removes or moves must not be held in edit elsewhere,
// and nobody may start editing them meanwhile.
class ParadoxFile::RecordRanges {
public:
    explicit RecordRanges(const ParadoxFile &file) : m_file(file) {}
    ~RecordRanges()
    {
        for (const auto &[start, length] : m_taken)
            m_file.setLock(F_UNLCK, start, false, length);
    }
    RecordRanges(const RecordRanges &) = delete;
    RecordRanges &operator=(const RecordRanges &) = delete;

    // The records from offset on, count of them.
    bool take(qint64 offset, qint64 count)
    {
        const qint64 start = RecordLockBase + offset;
        const qint64 length = count * m_file.recordSize();
        if (length <= 0)
            return true;
        if (!m_file.setLock(F_WRLCK, start, false, length))
            return false;
        m_taken.emplace_back(start, length);
        return true;
    }

private:
    const ParadoxFile &m_file;
    std::vector<std::pair<qint64, qint64>> m_taken;
};

void ParadoxFile::requireWritable() const
{
    if (!m_writable)
        throw LedgerError(QStringLiteral("Table \"%1\" is read-only.").arg(m_tableName));
    if (isKeyed())
        throw LedgerError(QStringLiteral("Table \"%1\" has a primary index, which the program cannot keep; it only reads this table.").arg(m_tableName));
    if (!m_keptIndex.isEmpty())
        throw LedgerError(QStringLiteral("Table \"%1\" has an index the table engine keeps up to date with every change (%2), which the "
                                         "program cannot keep; it only reads this table.")
                              .arg(m_tableName, m_keptIndex));
    checkLedmoorLocks();
}

// The secondary indexes beside the table, and whether one of them is of the
// kind the engine updates with every change (file types 5 and 8, "incrementing").
void ParadoxFile::findIndexes()
{
    // The folder is listed again only when its list of files changed (a table
    // like the counter row's is opened for every number taken).
    struct Known {
        qint64 folderChanged = -1;
        QStringList files;
        QString kept;
    };
    static std::map<QString, Known> known;
    struct stat st {};
    const qint64 changed = ::stat(QFile::encodeName(m_folder).constData(), &st) == 0
        ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
        : -1;
    Known &k = known[m_path];
    if (changed < 0 || k.folderChanged != changed) {
        k = Known();
        const QString base = QFileInfo(m_path).completeBaseName();
        const QDir dir(m_folder);
        for (const QString &e : dir.entryList(QDir::Files | QDir::Hidden)) {
            if (!IsIndexFileOf(e, base))
                continue;
            k.files << e;
            QFile f(dir.filePath(e));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray head = f.read(5);
            const int type = head.size() == 5 ? quint8(head.at(4)) : 0;
            if (type == 5 || type == 8)
                k.kept = e;
        }
        k.folderChanged = changed;
    }
    m_indexFiles = k.files;
    m_keptIndex = k.kept;
}

// The one write that switches readers from the table before a change to the
// table after it: the counters, the bytes after them as they were read, and the
// change count raised by one (a single write, inside the header's first page).
void ParadoxFile::writeCounters(ParadoxHeader &h)
{
    h.changeCount = (h.changeCount + 1) & 0xff;
    QByteArray b = Counters(h);
    b += h.between;
    b += char(h.changeCount);
    if (b.size() != SwitchSize)
        throw std::logic_error("header read without the bytes between its counters and its change count");
    writeBytes(CountersAt, b);
}

// Whether a block belongs to the chain that the header h leads to. The chain is
// walked again only when the header shows a change since it was last known.
bool ParadoxFile::inChain(const ParadoxHeader &h, int block)
{
    if (!m_haveChain || !m_chainHeader.sameChain(h))
        knowChain(readLayout(h, fileSize(), nullptr));
    return block >= 1 && size_t(block) < m_chain.size() && m_chain[size_t(block)];
}

void ParadoxFile::knowChain(const Layout &l)
{
    m_chain.assign(size_t(std::max(l.h.fileBlocks, 0)) + 1, 0);
    for (const int b : l.blocks)
        if (b >= 1 && size_t(b) < m_chain.size())
            m_chain[size_t(b)] = 1;
    m_chainHeader = l.h;
    m_haveChain = true;
}

// The blocks of the file outside the chain, lowest first.
std::vector<int> ParadoxFile::freeBlocks(const Layout &l) const
{
    std::vector<char> used(size_t(std::max(l.h.fileBlocks, 0)) + 1, 0);
    for (const int b : l.blocks)
        if (b >= 1 && size_t(b) < used.size())
            used[size_t(b)] = 1;
    std::vector<int> out;
    for (int b = 1; b <= l.h.fileBlocks; ++b)
        if (!used[size_t(b)])
            out.push_back(b);
    return out;
}

// Blocks that have just left the chain: trailing ones go back to the file
// system (the header counting fewer blocks first), the others are marked empty
// so that nobody takes what is left in them for records.
void ParadoxFile::markFree(Layout &l, const std::vector<int> &blocks)
{
    const std::vector<int> free = freeBlocks(l);
    int top = l.h.fileBlocks;
    while (top > 0 && std::binary_search(free.begin(), free.end(), top))
        --top;
    const int fileBlocks = l.h.fileBlocks;
    if (top < fileBlocks && l.h.nextBlock == fileBlocks && l.h.firstFreeBlock == 0) {
        l.h.fileBlocks = l.h.nextBlock = top;
        writeCounters(l.h);
        if (l.h.maxBlocks == fileBlocks) {
            writeBytes(MaxBlocksAt, le16(top));
            l.h.maxBlocks = top;
        }
        cutFile(blockStart(top + 1));
    }
    for (const int b : blocks)
        if (b <= l.h.fileBlocks)
            writeBytes(blockStart(b), EmptyHead(l.h.recordSize));
}

void ParadoxFile::checkLedmoorLocks() const
{
    const QString lockFile = LedmoorLockFile(m_folder, m_fileName);
    if (!lockFile.isEmpty())
        throw LedgerInUse(LedgerInUse::LedmoorText(),
                          QStringLiteral("Ledmoor's lock file %1 lies in the ledger folder %2; table \"%3\" was not written.")
                              .arg(lockFile, m_folder, m_tableName));
}

bool ParadoxFile::tryLockRecord(qint64 offset)
{
    return m_writable && setLock(F_WRLCK, RecordLockBase + offset, false);
}

void ParadoxFile::unlockRecord(qint64 offset)
{
    setLock(F_UNLCK, RecordLockBase + offset, false);
}

void ParadoxFile::cutFile(qint64 size) const
{
    int r = 0;
    do {
        r = ::ftruncate(m_fd, off_t(size));
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        throw LedgerError(QStringLiteral("Table \"%1\" cannot be written: %2.").arg(m_tableName, QString::fromLocal8Bit(std::strerror(errno))));
}

void ParadoxFile::remember(const Layout &l)
{
    m_knownFirst = l.h.firstBlock;
    m_knownLast = l.h.lastBlock;
    m_knownBlocks = l.h.fileBlocks;
    m_knownBefore = l.blocks.empty() ? 0 : l.before(l.blocks.size() - 1);
}

// --- putting right what a killed writer left --------------------------------

ParadoxFile::Tail ParadoxFile::settledTail()
{
    const ParadoxHeader h = readHeaderFromFile();
    checkSameShape(h);
    if (h.firstBlock != 0 && h.firstBlock == m_knownFirst && h.lastBlock == m_knownLast && h.fileBlocks == m_knownBlocks) {
        // Same blocks as last seen: only the last block can have changed, unless
        // the records counted before it did, which the sum below shows.
        const QByteArray head = readBytes(blockStart(h.lastBlock), BlockHeadSize);
        const int stored = BlockCount(head.constData(), h.recordSize);
        if (get16(head.constData()) == 0 && stored == h.numRecords - m_knownBefore)
            return {h, stored, m_knownBefore};
    }
    Layout l = readLayout(h, fileSize(), nullptr);
    if (!l.tidy())
        settle(l);
    remember(l);
    return {l.h, l.blocks.empty() ? 0 : l.stored.back(), l.blocks.empty() ? 0 : l.before(l.blocks.size() - 1)};
}

ParadoxFile::Layout ParadoxFile::settledLayout(QByteArray *bytes)
{
    *bytes = readWhole();
    const ParadoxHeader h = readHeader(*bytes);
    checkSameShape(h);
    Layout l = readLayout(h, bytes->size(), bytes);
    if (!l.tidy()) {
        settle(l);
        *bytes = readWhole();
    }
    remember(l);
    return l;
}

void ParadoxFile::settle(Layout &l)
{
    for (size_t i = 0; i + 1 < l.blocks.size();) {
        if (l.stored[i] == 0)
            unlinkBlock(l, i);
        else
            ++i;
    }
    for (size_t i = 0; i < l.blocks.size(); ++i) {
        const int want = i ? l.blocks[i - 1] : 0;
        if (l.prev[i] != want) {
            writeBytes(blockStart(l.blocks[i]) + 2, le16(want));
            l.prev[i] = want;
        }
    }
    if (l.storedTotal() != l.h.numRecords || l.lastNext != 0 || (!l.blocks.empty() && l.stored.back() == 0))
        trimTo(l, l.h.numRecords);
}

// --- the building blocks of the writes ---------------------------------------

// Puts records after the last one of a tidy table: into the last block's free
// slots (records first, then its count), then into new blocks at the end of the
// file (written whole, then linked, then counted in the header). counted: the
// header counts them, with its last write; else they lie beyond its count.
std::vector<qint64> ParadoxFile::putAtEnd(Layout &l, const std::vector<QByteArray> &records, bool counted)
{
    const int rs = l.h.recordSize;
    const int perBlock = (l.h.blockSize() - BlockHeadSize) / rs;
    const qint64 total = qint64(records.size());
    std::vector<qint64> offsets;
    offsets.reserve(records.size());
    size_t done = 0;
    if (!l.blocks.empty() && l.stored.back() < perBlock) {
        const int n = l.stored.back();
        const qint64 start = blockStart(l.blocks.back());
        const size_t take = std::min(size_t(perBlock - n), records.size());
        QByteArray fresh;
        fresh.reserve(int(take) * rs);
        for (size_t k = 0; k < take; ++k) {
            fresh += records[k];
            offsets.push_back(start + BlockHeadSize + qint64(n + int(k)) * rs);
        }
        writeBytes(start + BlockHeadSize + qint64(n) * rs, fresh);
        writeBytes(start + 4, le16((n + int(take) - 1) * rs));
        l.stored.back() = n + int(take);
        done = take;
    }
    if (done == records.size()) {
        if (counted) {
            l.h.numRecords += total;
            writeCounters(l.h);
        }
        return offsets;
    }

    // New blocks at the end of the file, written whole before anything points to them.
    if (l.h.nextBlock != l.h.fileBlocks || l.h.firstFreeBlock != 0)
        throw LedgerError(QStringLiteral("Table \"%1\" has free blocks the program does not reuse; let Ledmoor pack the table first.").arg(m_tableName));
    const int remaining = int(records.size() - done);
    const int newBlocks = (remaining + perBlock - 1) / perBlock;
    const int first = l.h.fileBlocks + 1;
    if (l.h.fileBlocks + newBlocks > MaxBlocks)
        throw LedgerError(QStringLiteral("Table \"%1\" is full.").arg(m_tableName));
    const int blockSize = l.h.blockSize();
    const int prevBlock = l.blocks.empty() ? 0 : l.blocks.back();
    QByteArray image(newBlocks * blockSize, '\0');
    for (int j = 0; j < newBlocks; ++j) {
        char *p = image.data() + qint64(j) * blockSize;
        const int number = first + j;
        const int count = std::min(perBlock, remaining - j * perBlock);
        put16(p, j + 1 < newBlocks ? number + 1 : 0);
        put16(p + 2, j == 0 ? prevBlock : number - 1);
        put16(p + 4, (count - 1) * rs);
        for (int k = 0; k < count; ++k, ++done) {
            std::memcpy(p + BlockHeadSize + qint64(k) * rs, records[done].constData(), size_t(rs));
            offsets.push_back(blockStart(number) + BlockHeadSize + qint64(k) * rs);
        }
        l.blocks.push_back(number);
        l.stored.push_back(count);
        l.prev.push_back(j == 0 ? prevBlock : number - 1);
    }
    writeBytes(blockStart(first), image);
    if (prevBlock != 0)
        writeBytes(blockStart(prevBlock), le16(first));
    const int oldBlocks = l.h.fileBlocks;
    l.h.fileBlocks = l.h.nextBlock = first + newBlocks - 1;
    l.h.lastBlock = l.h.fileBlocks;
    if (prevBlock == 0)
        l.h.firstBlock = first;
    if (counted)
        l.h.numRecords += total;
    writeCounters(l.h);
    if (l.h.maxBlocks == oldBlocks) {
        writeBytes(MaxBlocksAt, le16(l.h.fileBlocks));
        l.h.maxBlocks = l.h.fileBlocks;
    }
    l.lastNext = 0;
    return offsets;
}

// Makes the first keep records along the chain the whole table. One write of
// the header's counters commits it; then the new last block ends the chain and
// holds exactly its records, and the blocks no longer needed go: trailing ones
// back to the file system, others marked empty.
void ParadoxFile::trimTo(Layout &l, qint64 keep)
{
    const int rs = l.h.recordSize;
    size_t n = 0;
    qint64 before = l.base;
    if (keep > 0) {
        while (before + l.stored[n] < keep) {
            before += l.stored[n];
            ++n;
        }
    }
    const size_t kept = keep > 0 ? n + 1 : 0;
    std::vector<int> dropped(l.blocks.begin() + qint64(kept), l.blocks.end());
    const int fileBlocks = l.h.fileBlocks;
    bool shrink = !dropped.empty() && l.h.nextBlock == fileBlocks && l.h.firstFreeBlock == 0;
    if (shrink) {
        std::vector<int> sorted = dropped;
        std::sort(sorted.begin(), sorted.end());
        for (size_t k = 0; k < sorted.size(); ++k)
            shrink = shrink && sorted[k] == fileBlocks - int(sorted.size()) + 1 + int(k);
    }

    ParadoxHeader h = l.h;
    h.numRecords = keep;
    h.firstBlock = keep > 0 ? l.h.firstBlock : 0;
    h.lastBlock = keep > 0 ? l.blocks[n] : 0;
    if (shrink)
        h.fileBlocks = h.nextBlock = fileBlocks - int(dropped.size());
    if (Counters(h) != Counters(l.h))
        writeCounters(h);

    if (keep > 0) {
        const int implied = int(keep - before);
        const int next = n + 1 < l.blocks.size() ? l.blocks[n + 1] : l.lastNext;
        if (l.stored[n] != implied || next != 0) {
            const qint64 start = blockStart(l.blocks[n]);
            QByteArray image = readBytes(start, BlockHeadSize + qint64(l.stored[n]) * rs);
            put16(image.data(), 0);
            put16(image.data() + 4, (implied - 1) * rs);
            std::memset(image.data() + BlockHeadSize + qint64(implied) * rs, 0, size_t(l.stored[n] - implied) * size_t(rs));
            writeBytes(start, image);
            l.stored[n] = implied;
        }
    }
    if (shrink) {
        if (l.h.maxBlocks == fileBlocks) {
            writeBytes(MaxBlocksAt, le16(h.fileBlocks));
            h.maxBlocks = h.fileBlocks;
        }
        cutFile(blockStart(h.fileBlocks + 1));
    } else {
        for (const int b : dropped)
            writeBytes(blockStart(b), EmptyHead(rs));
    }
    l.h = h;
    l.blocks.resize(kept);
    l.stored.resize(kept);
    l.prev.resize(kept);
    l.lastNext = 0;
}

// Takes a block none of whose records stay out of the chain: its predecessor
// (or the header) points past it, then its successor points back past it.
void ParadoxFile::unlinkBlock(Layout &l, size_t index)
{
    if (index + 1 >= l.blocks.size())
        throw std::logic_error("the last block of the chain cannot be unlinked");
    const int block = l.blocks[index];
    const int next = l.blocks[index + 1];
    const int prev = index ? l.blocks[index - 1] : 0;
    if (prev) {
        writeBytes(blockStart(prev), le16(next));
    } else {
        l.h.firstBlock = next;
        writeCounters(l.h);
    }
    writeBytes(blockStart(next) + 2, le16(prev));
    writeBytes(blockStart(block), EmptyHead(l.h.recordSize));
    if (!prev)
        l.h.firstBlock = next;
    l.prev[index + 1] = prev;
    l.blocks.erase(l.blocks.begin() + qint64(index));
    l.stored.erase(l.stored.begin() + qint64(index));
    l.prev.erase(l.prev.begin() + qint64(index));
}

// Deletes the records at the given places along the chain of a tidy table,
// all at once, by one write of the header: the blocks from the first to the
// last one that holds a record to delete are written again without those
// records into blocks outside the chain (free ones first, else new ones at the
// end of the file), leading on to the rest of the chain; the header's switch to
// them is the delete. Until then every reader reads the old table, after it the
// new one; the old blocks are freed afterwards. bytes: the whole file.
void ParadoxFile::removePositions(Layout &l, std::vector<qint64> positions, const QByteArray &bytes)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.empty())
        return;
    const int rs = l.h.recordSize;
    const int blockSize = l.h.blockSize();
    const int perBlock = (blockSize - BlockHeadSize) / rs;

    // The records that stay of the blocks written again, and every record of
    // them locked: they all move.
    size_t last = 0;
    for (qint64 before = l.base; before + l.stored[last] <= positions.back(); before += l.stored[last], ++last) {
    }
    RecordRanges held(*this);
    std::vector<qint64> keep;
    size_t v = 0;
    qint64 position = l.base;
    for (size_t i = 0; i <= last; ++i) {
        const qint64 first = blockStart(l.blocks[i]) + BlockHeadSize;
        if (!held.take(first, l.stored[i]))
            throw LedgerInUse(QStringLiteral("Table \"%1\": a record is held in edit by another user; nothing was deleted.").arg(m_tableName));
        for (int slot = 0; slot < l.stored[i]; ++slot, ++position) {
            if (v < positions.size() && positions[v] == position)
                ++v;
            else
                keep.push_back(first + qint64(slot) * rs);
        }
    }

    // Where the new blocks go.
    const int needed = int((qint64(keep.size()) + perBlock - 1) / perBlock);
    std::vector<int> targets = freeBlocks(l);
    if (int(targets.size()) > needed)
        targets.resize(size_t(needed));
    const int oldBlocks = l.h.fileBlocks;
    int grown = 0;
    while (int(targets.size()) < needed)
        targets.push_back(oldBlocks + ++grown);
    if (grown > 0 && (l.h.nextBlock != l.h.fileBlocks || l.h.firstFreeBlock != 0))
        throw LedgerError(QStringLiteral("Table \"%1\" has free blocks the program does not reuse; let Ledmoor pack the table first.").arg(m_tableName));
    if (oldBlocks + grown > MaxBlocks)
        throw LedgerError(QStringLiteral("Table \"%1\" is full.").arg(m_tableName));
    const int rest = last + 1 < l.blocks.size() ? l.blocks[last + 1] : 0;
    std::vector<int> counts;
    for (int t = 0; t < needed; ++t) {
        const int count = int(std::min<qint64>(perBlock, qint64(keep.size()) - qint64(t) * perBlock));
        QByteArray image(blockSize, '\0');
        char *p = image.data();
        put16(p, t + 1 < needed ? targets[size_t(t) + 1] : rest);
        put16(p + 2, t ? targets[size_t(t) - 1] : 0);
        put16(p + 4, (count - 1) * rs);
        for (int k = 0; k < count; ++k)
            std::memcpy(p + BlockHeadSize + qint64(k) * rs, bytes.constData() + keep[size_t(t) * perBlock + k], size_t(rs));
        writeBytes(blockStart(targets[size_t(t)]), image);
        counts.push_back(count);
    }

    // The switch.
    ParadoxHeader h = l.h;
    h.numRecords -= qint64(positions.size());
    h.firstBlock = needed ? targets.front() : rest;
    h.lastBlock = rest ? l.h.lastBlock : (needed ? targets.back() : 0);
    if (grown)
        h.fileBlocks = h.nextBlock = oldBlocks + grown;
    writeCounters(h);

    // After it: the rest of the chain points back to the new blocks; the old ones are freed.
    const std::vector<int> old(l.blocks.begin(), l.blocks.begin() + qint64(last) + 1);
    if (rest)
        writeBytes(blockStart(rest) + 2, le16(needed ? targets.back() : 0));
    Layout n;
    n.h = h;
    n.blocks = targets;
    n.stored = counts;
    for (int t = 0; t < needed; ++t)
        n.prev.push_back(t ? targets[size_t(t) - 1] : 0);
    for (size_t i = last + 1; i < l.blocks.size(); ++i) {
        n.blocks.push_back(l.blocks[i]);
        n.stored.push_back(l.stored[i]);
        n.prev.push_back(i == last + 1 ? (needed ? targets.back() : 0) : l.prev[i]);
    }
    n.lastNext = l.lastNext;
    if (grown && n.h.maxBlocks == oldBlocks) {
        writeBytes(MaxBlocksAt, le16(n.h.fileBlocks));
        n.h.maxBlocks = n.h.fileBlocks;
    }
    markFree(n, old);
    l = n;
}

// --- the writes ---------------------------------------------------------------

qint64 ParadoxFile::append(const QByteArray &record)
{
    requireWritable();
    if (record.size() != m_header.recordSize)
        throw std::logic_error("record of the wrong size");
    WriterLock lock(*this, F_WRLCK);
    const Tail t = settledTail();
    Layout l; // the last block is all an append needs
    l.h = t.h;
    if (t.h.firstBlock != 0) {
        l.blocks = {t.h.lastBlock};
        l.stored = {t.lastStored};
        l.prev = {0};
        l.base = t.before;
    }
    const bool chainKnown = m_haveChain && m_chainHeader.sameChain(t.h);
    const qint64 at = putAtEnd(l, {record}, true).front();
    if (chainKnown) {
        m_chain.resize(size_t(l.h.fileBlocks) + 1, 0);
        for (const int b : l.blocks)
            m_chain[size_t(b)] = 1;
        m_chainHeader = l.h;
    }
    m_knownFirst = l.h.firstBlock;
    m_knownLast = l.h.lastBlock;
    m_knownBlocks = l.h.fileBlocks;
    m_knownBefore = l.before(l.blocks.size() - 1);
    return at;
}

void ParadoxFile::rewrite(qint64 offset, const QByteArray &expected, const QByteArray &record)
{
    requireWritable();
    if (record.size() != m_header.recordSize)
        throw std::logic_error("record of the wrong size");
    WriterLock lock(*this, F_WRLCK);
    // A record a killed delete left beyond the count is not live: the table is
    // settled first, unless the record lies in the last block and that block
    // shows the table tidy (the counter row's case, read in one go).
    int block = 0, slot = 0;
    locate(offset, &block, &slot);
    QByteArray bytes;
    const ParadoxHeader h = headerAndBlockThrough(offset, &bytes);
    checkSameShape(h);
    const bool tidy = !bytes.isEmpty() && block == h.lastBlock && h.firstBlock == m_knownFirst && h.lastBlock == m_knownLast
        && h.fileBlocks == m_knownBlocks && get16(bytes.constData()) == 0
        && BlockCount(bytes.constData(), h.recordSize) == h.numRecords - m_knownBefore;
    ParadoxHeader now = h;
    if (!tidy) {
        now = settledTail().h;
        // A block a delete has just freed may still hold the record's bytes.
        bytes = inChain(now, block) ? blockThrough(offset) : QByteArray();
    }
    if (bytes.isEmpty() || bytes.right(m_header.recordSize) != expected)
        throw LedgerRowChanged(QStringLiteral("Table \"%1\": the record was changed or removed by another program; nothing was written.").arg(m_tableName));
    writeBytes(offset, record);
    if (!m_indexFiles.isEmpty())
        writeCounters(now); // the engine's indexes of the table are out of date now
}

std::vector<ParadoxChange> ParadoxFile::modify(const std::function<bool(const char *record, QByteArray *after)> &change, int limit)
{
    requireWritable();
    WriterLock lock(*this, F_WRLCK);
    QByteArray bytes;
    Layout l = settledLayout(&bytes);
    std::vector<ParadoxChange> changes;
    int matched = 0;
    l.eachRecord([&](qint64 at) {
        const QByteArray before(bytes.constData() + at, l.h.recordSize);
        QByteArray after = before;
        if (change(before.constData(), &after)) {
            ++matched;
            if (after != before)
                changes.push_back({at, before, after});
        }
        return limit < 0 || matched < limit;
    });
    std::vector<qint64> locked;
    const auto unlockAll = [&] {
        for (const qint64 at : locked)
            unlockRecord(at);
    };
    for (const ParadoxChange &c : changes) {
        if (!setLock(F_WRLCK, RecordLockBase + c.offset, false)) {
            unlockAll();
            throw LedgerInUse(QStringLiteral("Table \"%1\": a record is held in edit by another user; nothing was changed.").arg(m_tableName));
        }
        locked.push_back(c.offset);
    }
    size_t written = 0;
    try {
        for (; written < changes.size(); ++written)
            writeBytes(changes[written].offset, changes[written].after);
        if (!changes.empty() && !m_indexFiles.isEmpty())
            writeCounters(l.h);
    } catch (...) {
        try {
            for (size_t k = 0; k < written; ++k)
                writeBytes(changes[k].offset, changes[k].before);
        } catch (...) {
        }
        unlockAll();
        throw;
    }
    unlockAll();
    return changes;
}

void ParadoxFile::remove(std::vector<ParadoxRecord> records)
{
    requireWritable();
    WriterLock lock(*this, F_WRLCK);
    QByteArray bytes;
    Layout l = settledLayout(&bytes);
    std::vector<qint64> positions;
    for (const ParadoxRecord &r : records) {
        int block = 0, slot = 0;
        locate(r.offset, &block, &slot);
        const auto it = std::find(l.blocks.begin(), l.blocks.end(), block);
        const size_t i = size_t(it - l.blocks.begin());
        if (it == l.blocks.end() || slot >= l.stored[i] || bytes.mid(int(r.offset), l.h.recordSize) != r.data)
            throw LedgerRowChanged(QStringLiteral("Table \"%1\": a record was changed or removed by another program; nothing was deleted.").arg(m_tableName));
        positions.push_back(l.before(i) + slot);
    }
    removePositions(l, positions, bytes);
    remember(l);
    knowChain(l);
}

int ParadoxFile::removeWhere(const std::function<bool(const char *record)> &pick)
{
    requireWritable();
    WriterLock lock(*this, F_WRLCK);
    QByteArray bytes;
    Layout l = settledLayout(&bytes);
    std::vector<qint64> positions;
    qint64 position = 0;
    l.eachRecord([&](qint64 at) {
        if (pick(bytes.constData() + at))
            positions.push_back(position);
        ++position;
        return true;
    });
    removePositions(l, positions, bytes);
    remember(l);
    knowChain(l);
    return int(positions.size());
}
