#pragma once
// One Paradox table file (.DB) as the ledger layer reads and writes it.
//
// pxlib parses the header and the field list and converts numbers, dates and
// logicals; records are read and written here, block by block, so that only
// the bytes the program means to change do change: the header keeps every byte
// Ledmoor put there except the record and block counters, and a record keeps
// the bytes of every field the program does not name.
//
// Readers (this layer, pxlib, Ledmoor) follow the chain of data blocks from
// the header's first block and take as many records as the header counts.
// Every write keeps that reading right, and every write that changes which
// records the table holds switches from the old table to the new one with one
// write of the header (its counters and its change count), so that a run
// killed between any two writes leaves a table that every reader, this layer
// and plain pxlib alike, reads whole and without a count that disagrees, with
// the old records or the new:
//
// - an append puts the record into a free slot (or a whole new block) first,
//   the block's record count next, the header's record count last;
// - a delete writes the blocks up to the last one it changes again, without
//   the records it removes, into blocks outside the chain (free ones first,
//   else new ones at the end of the file); the new blocks lead on to the rest
//   of the old chain, and one write of the header makes them the table. The
//   blocks the old table used are then marked empty (trailing ones are given
//   back to the file system); later deletes take them again;
// - an edit rewrites one record in place.
//
// What a killed writer leaves behind (blocks outside the chain, records beyond
// the header's count from an older version of this layer, a last block that
// still points on) is ignored by readers and put right by the next writer.
//
// A table with secondary indexes beside it: the engine keeps an index of a
// table without a primary index only when the index is used, from the table,
// once the table's header shows a change since the index was made. Every
// header write here raises the header's change count as the engine's own
// writes do (and an edit of such a table writes it too), so that the engine
// brings its indexes up to date; an index the engine keeps at every change
// (an incrementing one, which only a keyed table can have) cannot be kept
// here, and its table is refused for writing.
//
// Locks are open-file-description locks, which the kernel drops when the file
// is closed or the process dies, so a killed run never leaves a table locked.
// They lie far beyond the end of any table and never block a reader of the
// data: one byte marks the table open (shared, or exclusively by one opener),
// one serialises writers, one per record marks a record held in edit. Every
// wait for a lock is bounded (LockWaitMs); Ledmoor's own lock files in the
// folder refuse every write (LedmoorLockFiles.h).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <vector>

struct ParadoxField {
    QString name;
    int type = 0;   // pxlib's type code (pxfAlpha, pxfLong, ...)
    int length = 0; // bytes in the record
    int offset = 0; // from the start of the record
};

struct ParadoxRecord {
    QByteArray data;
    qint64 offset = 0; // of the record in the file; its identity while the table is open
};

// A record a statement rewrote: its place, its bytes before and after.
struct ParadoxChange {
    qint64 offset = 0;
    QByteArray before;
    QByteArray after;
};

// The parts of a .DB header the layer reads and maintains.
struct ParadoxHeader {
    int recordSize = 0;
    int headerSize = 0;
    int fileType = 0;
    int maxTableSize = 0; // block size in KiB
    qint64 numRecords = 0;
    int nextBlock = 0;
    int fileBlocks = 0;
    int firstBlock = 0;
    int lastBlock = 0;
    int numFields = 0;
    int fileVersionId = 0;
    int maxBlocks = 0;
    int firstFreeBlock = 0;
    quint32 encryption = 0;
    int codePage = 0; // 0 when the header names none
    int changeCount = 0;  // the byte the engine raises with every update of the header
    QByteArray between;   // the header's bytes from the counters to the change count, as read
    int blockSize() const { return maxTableSize * 1024; }
    // What changes with every write that moves records: two readings of a header
    // with the same stamp saw the same chain of blocks.
    bool sameChain(const ParadoxHeader &o) const
    {
        return numRecords == o.numRecords && fileBlocks == o.fileBlocks && firstBlock == o.firstBlock
            && lastBlock == o.lastBlock && changeCount == o.changeCount;
    }
};

class ParadoxFile {
public:
    enum class Sharing { Shared, Exclusive };
    // How long an opener or writer waits for another writer to finish.
    static constexpr int LockWaitMs = 2000;

    // Opens and checks the file. Raises LedgerError naming the table when it is
    // missing, damaged or encrypted, LedgerInUse when another opener holds it.
    ParadoxFile(const QString &path, const QString &tableName, Sharing sharing, bool readOnly);
    ~ParadoxFile();
    ParadoxFile(const ParadoxFile &) = delete;
    ParadoxFile &operator=(const ParadoxFile &) = delete;

    const QString &tableName() const { return m_tableName; }
    const QString &path() const { return m_path; }
    const std::vector<ParadoxField> &fields() const { return m_fields; }
    int fieldIndex(const QString &name) const; // any case; -1 when absent
    int recordSize() const { return m_header.recordSize; }
    bool isWritable() const { return m_writable; }
    // The layer writes only tables without a primary index: it cannot keep one.
    bool isKeyed() const { return m_header.fileType == 0; }
    // Raises LedgerError when the table cannot be written (read-only, keyed) and
    // LedgerInUse while Ledmoor's lock files lie in its folder.
    void requireWritable() const;
    // The path names another file than the one open (the table was replaced).
    bool replaced() const;
    // The table's name stored in the header (an index file's index name).
    const QString &headerName() const { return m_headerName; }
    // The secondary index files beside the table (".X01", ".XG0", ...).
    const QStringList &indexFiles() const { return m_indexFiles; }

    // Every record, in table order.
    std::vector<ParadoxRecord> readAll();
    // Calls visit for every record in table order, on the file's bytes as they
    // are (nothing is copied) until it returns false.
    void scan(const std::function<bool(const char *record, qint64 offset)> &visit);
    // A record's current bytes in the file; the caller holds its record lock.
    QByteArray reread(qint64 offset);

    // Field values; a null field reads as an invalid QVariant, a text as a string.
    QVariant decode(const QByteArray &record, int field) const;
    QVariant decode(const char *record, int field) const;
    // Stores a value. A value the field cannot hold is refused with LedgerError
    // naming table and field, and the record is left as it was. clipTo >= 0:
    // a longer text keeps as many characters as that (and the field) allow.
    void encode(QByteArray &record, int field, const QVariant &value, int clipTo = -1) const;
    bool isSupportedType(int field) const;
    static QString typeName(int type, int length);

    // Adds a record at the end; returns its offset.
    qint64 append(const QByteArray &record);
    // Writes a record in place; expected is what the file must still hold there.
    void rewrite(qint64 offset, const QByteArray &expected, const QByteArray &record);
    // Rewrites the records for which change gives new bytes (the first limit of
    // them; all when limit < 0), reading each one's bytes under the writers'
    // lock, so that a change computed from a record's value loses no other
    // writer's change. All are checked (none held in edit elsewhere) before the
    // first is written; a write that fails puts the earlier ones back.
    std::vector<ParadoxChange> modify(const std::function<bool(const char *record, QByteArray *after)> &change, int limit = -1);
    // Removes records, each of which must still hold the bytes given; all or none.
    void remove(std::vector<ParadoxRecord> records);
    // Removes the records pick chooses, all or none; returns how many.
    int removeWhere(const std::function<bool(const char *record)> &pick);

    // The record lock of a record in edit; false when another opener holds it.
    bool tryLockRecord(qint64 offset);
    void unlockRecord(qint64 offset);

    QString damaged(const QString &what) const;

    // The definition a secondary index file (".Xnn", ".XGn") carries in its
    // header: the index's name and its fields. False when the file is not one.
    static bool readIndexDefinition(const QString &path, QString *indexName, QStringList *fields);

private:
    struct Layout;
    struct Tail;
    class WriterLock;
    class RecordRanges;

    ParadoxHeader readHeader(const QByteArray &bytes) const;
    ParadoxHeader readHeaderFromFile() const;
    ParadoxHeader headerFrom(const QByteArray &firstBytes) const;
    ParadoxHeader headerAndBlockThrough(qint64 offset, QByteArray *block) const;
    void checkSameShape(const ParadoxHeader &h) const;
    Layout readLayout(const ParadoxHeader &h, qint64 fileSize, const QByteArray *bytes) const;
    void parseFields(const QByteArray &bytes);
    void parseFieldsWithPxlib(const QByteArray &bytes);
    QByteArray readBytes(qint64 offset, qint64 length) const;
    QByteArray readWhole() const;
    void writeBytes(qint64 offset, const QByteArray &bytes) const;
    void cutFile(qint64 size) const;
    qint64 fileSize() const;
    void checkLedmoorLocks() const;
    bool setLock(short type, qint64 start, bool wait, qint64 length = 1) const;
    void locate(qint64 offset, int *block, int *slot) const;
    qint64 blockStart(int block) const;
    QByteArray blockThrough(qint64 offset) const;

    // Writing; the callers hold the writers' lock.
    void findIndexes();
    void writeCounters(ParadoxHeader &h);
    bool inChain(const ParadoxHeader &h, int block);
    void knowChain(const Layout &l);
    std::vector<int> freeBlocks(const Layout &l) const;
    void markFree(Layout &l, const std::vector<int> &blocks);
    Tail settledTail();
    Layout settledLayout(QByteArray *bytes); // reads the whole file into bytes
    void settle(Layout &l);
    void remember(const Layout &l);
    std::vector<qint64> putAtEnd(Layout &l, const std::vector<QByteArray> &records, bool counted);
    void trimTo(Layout &l, qint64 keep);
    void removePositions(Layout &l, std::vector<qint64> positions, const QByteArray &bytes);
    void unlinkBlock(Layout &l, size_t index);

    QString m_path;
    QByteArray m_nativePath;
    quint64 m_inode = 0;
    quint64 m_device = 0;
    mutable std::map<const QChar *, int> m_fieldHints;
    QString m_folder;
    QString m_fileName;
    QString m_tableName;
    QString m_headerName;
    int m_fd = -1;
    bool m_writable = false;
    ParadoxHeader m_header;
    std::vector<ParadoxField> m_fields;
    std::vector<ParadoxRecord> m_firstRead;
    bool m_haveFirstRead = false;
    // What this opener last saw of a tidy chain, so that an append does not walk it.
    int m_knownFirst = -1;
    int m_knownLast = -1;
    int m_knownBlocks = -1;
    qint64 m_knownBefore = 0; // records in the blocks before the last
    // The blocks of the chain as this opener last read or wrote it, and the
    // header it read them under.
    std::vector<char> m_chain;
    ParadoxHeader m_chainHeader;
    bool m_haveChain = false;
    QStringList m_indexFiles;
    QString m_keptIndex; // an index file the engine keeps at every change
    struct Codec;
    Codec *m_codec = nullptr;
};
