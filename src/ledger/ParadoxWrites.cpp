// The writes of ParadoxFile: append, edit in place, statements that change or
// delete records, and putting right what a killed writer left. Each step is one
// write, ordered so that the table reads whole after any of them (see
// ParadoxFile.h).

#include "ledger/ParadoxFile.h"

#include "ledger/LedgerError.h"
#include "ledger/LedmoorLockFiles.h"
#include "ledger/ParadoxFileParts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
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
    checkLedmoorLocks();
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
            QByteArray count(4, '\0');
            put32(count.data(), quint32(l.h.numRecords + total));
            writeBytes(CountersAt, count);
            l.h.numRecords += total;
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
    writeBytes(CountersAt, Counters(l.h));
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
        writeBytes(CountersAt, Counters(h));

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
    if (prev)
        writeBytes(blockStart(prev), le16(next));
    else
        writeBytes(FirstBlockAt, le16(next));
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
// all at once: copies of those not already at the end go beyond the header's
// count, each block that held one is rewritten without it (or leaves the
// chain), so that they all stand at the end, and one write of the header's
// count drops them together. Until that write every reader sees every record
// once; after it, none of them.
void ParadoxFile::removePositions(Layout &l, std::vector<qint64> positions)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.empty())
        return;
    const int rs = l.h.recordSize;
    const qint64 count = l.h.numRecords;
    const qint64 k = qint64(positions.size());
    size_t moving = positions.size(); // those before the run of victims that ends the table
    while (moving > 0 && positions[moving - 1] == count - (k - qint64(moving)) - 1)
        --moving;

    // Where each victim lies: block (by number) and slot.
    std::map<int, std::vector<int>> slotsOf; // block -> victim slots, ascending
    std::vector<std::pair<int, int>> movers;  // (block, slot) of those to move, in order
    {
        size_t i = 0;
        qint64 before = 0;
        for (size_t v = 0; v < positions.size(); ++v) {
            while (before + l.stored[i] <= positions[v]) {
                before += l.stored[i];
                ++i;
            }
            const int slot = int(positions[v] - before);
            slotsOf[l.blocks[i]].push_back(slot);
            if (v < moving)
                movers.emplace_back(l.blocks[i], slot);
        }
    }
    RecordRanges held(*this);
    for (const auto &[block, victimSlots] : slotsOf) {
        const size_t i = size_t(std::find(l.blocks.begin(), l.blocks.end(), block) - l.blocks.begin());
        const qint64 first = blockStart(block) + BlockHeadSize + qint64(victimSlots.front()) * rs;
        if (!held.take(first, l.stored[i] - victimSlots.front()))
            throw LedgerInUse(QStringLiteral("Table \"%1\": a record is held in edit by another user; nothing was deleted.").arg(m_tableName));
    }

    std::vector<QByteArray> copies;
    copies.reserve(movers.size());
    for (const auto &[block, slot] : movers)
        copies.push_back(readBytes(blockStart(block) + BlockHeadSize + qint64(slot) * rs, rs));
    putAtEnd(l, copies, false);

    for (const auto &[block, victimSlots] : slotsOf) {
        std::vector<int> moved;
        for (const auto &[b, s] : movers)
            if (b == block)
                moved.push_back(s);
        if (moved.empty())
            continue; // only victims at the end of the table: the trim drops them
        const size_t i = size_t(std::find(l.blocks.begin(), l.blocks.end(), block) - l.blocks.begin());
        const int stored = l.stored[i];
        if (int(moved.size()) == stored) {
            unlinkBlock(l, i);
            continue;
        }
        const qint64 start = blockStart(block);
        QByteArray image = readBytes(start, BlockHeadSize + qint64(stored) * rs);
        QByteArray kept = image.left(BlockHeadSize);
        for (int s = 0; s < stored; ++s)
            if (!std::binary_search(moved.begin(), moved.end(), s))
                kept += image.mid(BlockHeadSize + s * rs, rs);
        const int left = (int(kept.size()) - BlockHeadSize) / rs;
        put16(kept.data() + 4, (left - 1) * rs);
        kept.append(QByteArray(image.size() - kept.size(), '\0'));
        writeBytes(start, kept);
        l.stored[i] = left;
    }
    trimTo(l, count - k);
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
    const qint64 at = putAtEnd(l, {record}, true).front();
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
    QByteArray bytes = blockThrough(offset);
    int block = 0, slot = 0;
    locate(offset, &block, &slot);
    const ParadoxHeader h = readHeaderFromFile();
    checkSameShape(h);
    const bool tidy = !bytes.isEmpty() && block == h.lastBlock && h.firstBlock == m_knownFirst && h.lastBlock == m_knownLast
        && h.fileBlocks == m_knownBlocks && get16(bytes.constData()) == 0
        && BlockCount(bytes.constData(), h.recordSize) == h.numRecords - m_knownBefore;
    if (!tidy) {
        settledTail();
        bytes = blockThrough(offset);
    }
    if (bytes.isEmpty() || bytes.right(m_header.recordSize) != expected)
        throw LedgerRowChanged(QStringLiteral("Table \"%1\": the record was changed or removed by another program; nothing was written.").arg(m_tableName));
    writeBytes(offset, record);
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
    removePositions(l, positions);
    remember(l);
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
    removePositions(l, positions);
    remember(l);
    return int(positions.size());
}
