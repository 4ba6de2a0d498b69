#pragma once
// What the reading and the writing halves of ParadoxFile share: the byte order
// of the file, where the locks lie, and the shape of the chain of data blocks.
// Not for use outside ParadoxFile.

#include "ledger/ParadoxFile.h"

#include <QByteArray>

#include <vector>

namespace ParadoxBytes {

// Locks live far beyond any table's data (and beyond the 65535 blocks of 32 KiB
// a table can have), so that even a file system that enforces byte-range locks
// never refuses a reader of the records.
constexpr qint64 LockBase = qint64(1) << 48;
constexpr qint64 OpenLockByte = LockBase;
constexpr qint64 WriterLockByte = LockBase + 1;
constexpr qint64 RecordLockBase = LockBase + 4096;

constexpr int BlockHeadSize = 6; // next block, previous block, bytes of records less one record
constexpr int MaxBlocks = 65535;
constexpr int CountersAt = 0x06; // records (4 bytes), next block, blocks, first block, last block (2 each)
constexpr int CountersSize = 12;
// The header's change count, which the table engine raises whenever it updates
// the header; written together with the counters (see ParadoxFile::writeCounters).
constexpr int ChangeCountAt = 0x2D;
constexpr int SwitchSize = ChangeCountAt + 1 - CountersAt;
constexpr int FirstBlockAt = 0x0E;
constexpr int MaxBlocksAt = 0x3A;

inline quint16 get16(const char *p)
{
    return quint16(quint8(p[0]) | (quint16(quint8(p[1])) << 8));
}

inline qint16 get16s(const char *p)
{
    return qint16(get16(p));
}

inline quint32 get32(const char *p)
{
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16)
        | (quint32(quint8(p[3])) << 24);
}

inline void put16(char *p, int v)
{
    const auto u = quint16(v);
    p[0] = char(u & 0xff);
    p[1] = char(u >> 8);
}

inline void put32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xff);
}

inline QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    put16(b.data(), v);
    return b;
}

// The records a block head says the block holds.
inline int BlockCount(const char *head, int recordSize)
{
    return get16s(head + 4) / recordSize + 1;
}

} // namespace ParadoxBytes

// The chain of data blocks as the file holds it: from the header's first block
// to its last. The records of the table are the first numRecords records along
// the chain; any further ones are left over from a killed run.
struct ParadoxFile::Layout {
    ParadoxHeader h;
    std::vector<int> blocks; // in chain order
    std::vector<int> stored; // the records each block says it holds
    std::vector<int> prev;   // each block's back pointer
    int lastNext = 0;        // where the last block points on (0: nowhere)
    qint64 base = 0;         // records in blocks before the first one listed (a partial layout)

    qint64 before(size_t i) const
    {
        qint64 n = base;
        for (size_t k = 0; k < i; ++k)
            n += stored[k];
        return n;
    }
    qint64 storedTotal() const { return before(blocks.size()); }
    // Calls visit(offset) for the table's records along the chain (the first
    // numRecords) until it returns false.
    template <typename Visit>
    void eachRecord(Visit visit) const
    {
        qint64 left = h.numRecords;
        for (size_t i = 0; i < blocks.size() && left > 0; ++i) {
            const qint64 start = h.headerSize + qint64(blocks[i] - 1) * h.blockSize() + ParadoxBytes::BlockHeadSize;
            for (int s = 0; s < stored[i] && left > 0; ++s, --left)
                if (!visit(start + qint64(s) * h.recordSize))
                    return;
        }
    }
    // Nothing beyond the header's count, the last block ends the chain, no block
    // in it is empty (pxlib misreads one), the back pointers agree: what every
    // completed write leaves.
    bool tidy() const
    {
        if (storedTotal() != h.numRecords || lastNext != 0)
            return false;
        for (size_t i = 0; i < blocks.size(); ++i)
            if (stored[i] == 0 || prev[i] != (i ? blocks[i - 1] : 0))
                return false;
        return true;
    }
};

// Serialises the writers of a table (exclusive) and keeps them out while a
// reader takes its snapshot (shared). Held for the length of one operation;
// waits at most LockWaitMs for another holder.
class ParadoxFile::WriterLock {
public:
    WriterLock(const ParadoxFile &file, short type);
    ~WriterLock();
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

private:
    const ParadoxFile &m_file;
};
