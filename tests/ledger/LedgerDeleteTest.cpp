// Deleting from the ledger's tables and editing beside another deleter: the
// table stays one that plain pxlib reads whole, a delete is one unit even when
// killed at any of its writes, and an edit takes only the row it read.

#include "LedgerFixture.h"

#include "ledger/LedgerError.h"
#include "ledger/LedgerQuery.h"
#include "ledger/ParadoxDatabase.h"
#include "ledger/ParadoxTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

// Deletes rows from DocLine.DB and DocHead.DB and checks what is left, once with plain pxlib and
// once through the layer. Expected contents are built from short lists of documents as texts in
// the field order given here, and compared with the rows read back. Other actors are a second
// connection or a helper process, which can hold a record or be killed at a chosen write. After
// such a kill each table must hold its old rows or its new ones, and a second run must finish the
// job.
const QStringList LineFields{"WDocID", "WDocLineID", "FQtyShipped"};

// Stands for a document whose lines are numbered 1 to lines, which is all the tests need to write
// its rows and to predict them.
struct Doc {
    int id;
    int lines;
};

// The quantity follows from the line number, so a row mixed up from two lines shows in its text.
// QString prints whole numbers without decimals: LineText(5, 4) is "5|4|6" and LineText(5, 1) is
// "5|1|1.5".
QString LineText(int doc, int line)
{
    return QStringLiteral("%1|%2|%3").arg(doc).arg(line).arg(line * 1.5);
}

// Keeps the order of the list, which must be the order of appending, because the comparisons are
// made row by row. {{2, 2}} gives "2|1|1.5" and "2|2|3".
QStringList LinesOf(const std::vector<Doc> &docs)
{
    QStringList out;
    for (const Doc &d : docs)
        for (int l = 1; l <= d.lines; ++l)
            out << LineText(d.id, l);
    return out;
}

// Holds one open database for its lifetime. The methods open a table or query of their own for
// each call, so no dataset lives on between them with rows read earlier.
class Connection {
public:
    explicit Connection(const QString &folder)
    {
        db.addParam(QStringLiteral("path=") + folder);
        db.open();
    }
    // Posts line by line, so a document of 70 lines makes 70 separate posts. An empty list adds no
    // row.
    void appendLines(const std::vector<Doc> &docs)
    {
        ParadoxTable t(db, QStringLiteral("tblDocLine"), QStringLiteral("DocLine.DB"));
        t.open();
        for (const Doc &d : docs) {
            for (int l = 1; l <= d.lines; ++l) {
                t.append();
                t.setValue(QStringLiteral("WDocID"), d.id);
                t.setValue(QStringLiteral("WDocLineID"), l);
                t.setValue(QStringLiteral("FQtyShipped"), l * 1.5);
                t.post();
            }
        }
    }
    // Returns the number of rows removed, not a success flag; 0 would mean that no line matched.
    int deleteDoc(int doc)
    {
        LedgerQuery q(db, QStringLiteral("LMQuery"));
        return q.remove(QStringLiteral("DocLine.DB"), {{QStringLiteral("WDocID"), doc}});
    }
    // Gives the rows in the same text form as LineText, so that the layer's reading can be
    // compared directly with pxlib's.
    QStringList layerRows()
    {
        ParadoxTable t(db, QStringLiteral("tblDocLine"), QStringLiteral("DocLine.DB"));
        t.open();
        QStringList out;
        for (t.first(); !t.eof(); t.next())
            out << QStringLiteral("%1|%2|%3").arg(t.integer(QStringLiteral("WDocID"))).arg(t.integer(QStringLiteral("WDocLineID"))).arg(t.number(QStringLiteral("FQtyShipped")));
        return out;
    }

    ParadoxDatabase db{QStringLiteral("VorpellPOS")};
};

// Bytes 2 and 3 hold the header size with the low byte first, so 00 08 means 2048. The casts to
// quint8 keep a byte of 0x80 or more from turning negative. The first data block begins at this
// offset.
int HeaderSize(const QString &path)
{
    const QByteArray b = FileBytes(path);
    return quint8(b[2]) | (quint8(b[3]) << 8);
}

// The target must not hold these files yet, since QFile::copy does not overwrite. ASSERT_TRUE
// needs a void function and leaves only this helper when it fails; the calling test goes on.
void CopyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &f : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(from).filePath(f), QDir(to).filePath(f))) << f.toStdString();
}

} // namespace

TEST(LedgerDelete, AnEditAfterAnotherConnectionDeletedARowTakesOnlyTheRowItRead)
{
    TestBooks books;
    Connection mine(books.path());
    Connection other(books.path());
    mine.appendLines({{5, 8}});
    ParadoxTable lines(mine.db, QStringLiteral("tblDocLine"), QStringLiteral("DocLine.DB"));
    lines.open();
    ASSERT_TRUE(lines.locate({{QStringLiteral("WDocID"), 5}, {QStringLiteral("WDocLineID"), 5}}));

    LedgerQuery q(other.db, QStringLiteral("LMQuery"));
    ASSERT_EQ(q.remove(QStringLiteral("DocLine.DB"), {{QStringLiteral("WDocID"), 5}, {QStringLiteral("WDocLineID"), 2}}), 1);
    // Taken after the delete, to show that the refused edit itself writes nothing.
    const QByteArray afterDelete = FileBytes(books.file("DocLine.DB"));

    EXPECT_THROW(lines.edit(), LedgerRowChanged); // line 6 lies where line 5 was read
    EXPECT_EQ(lines.stateText(), QStringLiteral("Browse"));
    EXPECT_EQ(FileBytes(books.file("DocLine.DB")), afterDelete);

    // Read again, the dataset stands on line 5 where it now lies, and the edit goes there.
    lines.refresh();
    EXPECT_EQ(lines.integer(QStringLiteral("WDocLineID")), 5);
    lines.edit();
    lines.setValue(QStringLiteral("FQtyShipped"), 99.0);
    lines.post();
    const PxTable px = ReadWithPxlib(books.file("DocLine.DB"));
    ASSERT_TRUE(px.error.isEmpty());
    EXPECT_EQ(RowTexts(px, LineFields), (QStringList{"5|1|1.5", "5|3|4.5", "5|4|6", "5|5|99", "5|6|9", "5|7|10.5", "5|8|12"}));

    // A statement over this connection reaches its open datasets at once.
    ASSERT_TRUE(lines.locate(QStringLiteral("WDocLineID"), 8));
    LedgerQuery mineQuery(mine.db, QStringLiteral("LMQuery2"));
    // This query shares mine.db with lines, while q runs on other.db. That is why this change is
    // seen without a refresh and the next one is not.
    EXPECT_EQ(mineQuery.update(QStringLiteral("DocLine.DB"), {{QStringLiteral("FQtyShipped"), 8.0}}, {{QStringLiteral("WDocLineID"), 8}}), 1);
    EXPECT_DOUBLE_EQ(lines.number(QStringLiteral("FQtyShipped")), 8.0);

    // A row another program changed is refused, and taken once read again.
    EXPECT_EQ(q.update(QStringLiteral("DocLine.DB"), {{QStringLiteral("FQtyShipped"), 80.0}}, {{QStringLiteral("WDocLineID"), 8}}), 1);
    EXPECT_DOUBLE_EQ(lines.number(QStringLiteral("FQtyShipped")), 8.0); // not seen yet
    EXPECT_THROW(lines.edit(), LedgerRowChanged);
    lines.refresh();
    lines.edit();
    EXPECT_DOUBLE_EQ(lines.number(QStringLiteral("FQtyShipped")), 80.0);
    lines.cancel();
}

TEST(LedgerDelete, DeletedDocumentsLeaveTablesPlainPxlibReadsWholeWithoutAWarning)
{
    struct Case {
        const char *what;
        std::vector<Doc> before;
        int deleted;
        std::vector<Doc> after;
    };
    // DocLine.DB holds 32 lines a block.
    const Case cases[] = {
        {"a skipped document of 70 lines between 10 and 5", {{1, 10}, {2, 70}}, 2, {{3, 5}}},
        {"a skipped document filling whole blocks", {{1, 32}, {2, 64}}, 2, {{3, 1}}},
        {"a document followed by another one", {{1, 40}, {2, 20}}, 1, {{3, 5}}},
        {"a document in the middle of a block", {{1, 3}, {2, 4}, {3, 3}}, 2, {{4, 2}}},
        {"every line", {{1, 45}}, 1, {{2, 3}}},
        {"every line, nothing after", {{1, 45}}, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestBooks books;
        Connection conn(books.path());
        conn.appendLines(c.before);
        // Counts the lines of the deleted document, which is what deleteDoc must return.
        int victims = 0;
        for (const Doc &d : c.before)
            victims += d.id == c.deleted ? d.lines : 0;
        EXPECT_EQ(conn.deleteDoc(c.deleted), victims);
        conn.appendLines(c.after);

        std::vector<Doc> expectedDocs;
        for (const Doc &d : c.before)
            if (d.id != c.deleted)
                expectedDocs.push_back(d);
        expectedDocs.insert(expectedDocs.end(), c.after.begin(), c.after.end());
        const QStringList expected = LinesOf(expectedDocs);
        const PxTable px = ReadWithPxlib(books.file("DocLine.DB"));
        EXPECT_TRUE(px.error.isEmpty()) << px.error.toStdString();
        EXPECT_TRUE(px.warnings.isEmpty()) << px.warnings.toStdString();
        EXPECT_EQ(RowTexts(px, LineFields), expected);
        EXPECT_EQ(conn.layerRows(), expected);

        // The blocks a delete frees are taken again by later deletes, and
        // trailing ones go back to the file system: a skipped document written
        // and deleted again and again never makes the file grow beyond twice
        // what its rows need and one copy.
        const qint64 needed = (expected.size() + 40 + 31) / 32;
        const QString path = books.file("DocLine.DB");
        for (int round = 0; round < 6; ++round) {
            // Numbers from 100 up do not meet those of the cases, so each round removes exactly
            // its own 40 lines.
            conn.appendLines({{100 + round, 40}});
            EXPECT_EQ(conn.deleteDoc(100 + round), 40);
            EXPECT_LE(QFileInfo(path).size(), HeaderSize(path) + (2 * needed + 1) * 3072) << "round " << round;
        }
        const PxTable again = ReadWithPxlib(path);
        EXPECT_TRUE(again.warnings.isEmpty()) << again.warnings.toStdString();
        EXPECT_EQ(RowTexts(again, LineFields), expected);
    }
}

TEST(LedgerDelete, AnEmptiedBlockLeftInTheChainMisleadsPlainPxlibAndTheNextWriteTakesItOut)
{
    TestBooks books;
    Connection conn(books.path());
    conn.appendLines({{1, 32}, {2, 8}}); // document 1 fills block 1
    // What deleting document 1 used to leave: block 1 still in the chain, holding nothing.
    const QString path = books.file("DocLine.DB");
    QByteArray bytes = FileBytes(path);
    const int headerSize = HeaderSize(path);
    // The block stores its fill as (records - 1) * 93 bytes: 0 for one record, 2883 for 32, and
    // -93 for none. As a 16-bit value with the low byte first, -93 is written A3 FF.
    const int none = -93; // no records: one record's size below a single one
    bytes[headerSize + 4] = char(none & 0xff);
    bytes[headerSize + 5] = char((none >> 8) & 0xff);
    // The low byte of the header's record count, which goes from 40 to the 8 lines of document 2.
    // The higher bytes are already 0.
    bytes[6] = 8;
    WriteFileBytes(path, bytes);

    const PxTable misread = ReadWithPxlib(path);
    EXPECT_TRUE(misread.warnings.contains(QLatin1String("Number of records counted in blocks does not match"))) << misread.warnings.toStdString();
    EXPECT_NE(RowTexts(misread, LineFields), LinesOf({{2, 8}}));
    // The layer skips the empty block and still finds the right rows, so the two readers disagree
    // until the next write.
    EXPECT_EQ(conn.layerRows(), LinesOf({{2, 8}}));

    // One more line is enough: this write takes the empty block out of the chain, after which
    // pxlib counts the same 9 rows.
    conn.appendLines({{3, 1}});
    const PxTable mended = ReadWithPxlib(path);
    EXPECT_TRUE(mended.warnings.isEmpty()) << mended.warnings.toStdString();
    EXPECT_EQ(RowTexts(mended, LineFields), LinesOf({{2, 8}, {3, 1}}));
}

TEST(LedgerDelete, ADeleteRefusesWhileARecordItWouldMoveIsHeldInEditElsewhere)
{
    TestBooks books;
    Connection conn(books.path());
    conn.appendLines({{1, 5}, {2, 30}, {3, 5}}); // block 1: documents 1 and 2; block 2: the rest of 2, and 3 (32 lines a block)
    const QByteArray before = FileBytes(books.file("DocLine.DB"));
    {
        // Records count from 1 here: 5 lines of document 1 and 30 of document 2 make record 35 the
        // last line of document 2. Block 1 ends at record 32, so it lies in block 2.
        Helper holder({QStringLiteral("hold-record"), books.path(), QStringLiteral("DocLine.DB"), QStringLiteral("35")});
        ASSERT_EQ(holder.readLine(), QStringLiteral("ready")); // holds the last line of document 2, in block 2
        try {
            conn.deleteDoc(3); // writes blocks 1 and 2 again, the held line with them
            ADD_FAILURE() << "deleted";
        } catch (const LedgerInUse &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Table \"DocLine.DB\": a record is held in edit by another user; nothing was deleted."));
        }
        // The refusal has to come before the first write, or part of the delete would be on disk
        // already.
        EXPECT_EQ(FileBytes(books.file("DocLine.DB")), before);
        // A delete that writes block 1 again only leaves block 2 alone.
        EXPECT_EQ(conn.deleteDoc(1), 5);
        holder.finish();
    }
    // With the record released, the same delete that was refused goes through.
    EXPECT_EQ(conn.deleteDoc(3), 5);
    EXPECT_EQ(conn.layerRows(), LinesOf({{2, 30}}));
}

TEST(LedgerDelete, AKillAtEveryWriteOfADeleteLeavesATableBothReadersAcceptAndTheRerunCompletesIt)
{
    struct Case {
        const char *what;
        std::vector<Doc> lines;
        int deleted;
    };
    const Case cases[] = {
        {"the skip path: the last document, emptying two blocks", {{1, 10}, {2, 70}}, 2},
        {"a document with another one after it", {{1, 40}, {2, 20}}, 1},
        {"a document inside one block", {{1, 3}, {2, 4}, {3, 3}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestBooks pristine;
        // The temporary connection ends with this statement, so the table is closed before its
        // folder is copied.
        Connection(pristine.path()).appendLines(c.lines);
        const QStringList all = LinesOf(c.lines);
        std::vector<Doc> kept;
        for (const Doc &d : c.lines)
            if (d.id != c.deleted)
                kept.push_back(d);
        const QStringList survivors = LinesOf(kept);

        int killed = 0;
        // Each pass kills the delete one write later than the pass before, until a run gets
        // through all its writes and says done. The upper limit merely keeps the loop finite.
        for (int killAt = 1; killAt < 200; ++killAt) {
            SCOPED_TRACE(killAt);
            QTemporaryDir work;
            // A fresh copy for each pass, so the damage of one kill does not carry over to the
            // next.
            CopyFolder(pristine.path(), work.path());
            const QString table = QDir(work.path()).filePath(QStringLiteral("DocLine.DB"));
            Helper run({QStringLiteral("delete-where"), work.path(), QStringLiteral("DocLine.DB"), QStringLiteral("WDocID"),
                        QString::number(c.deleted), QString::number(killAt)});
            const QString said = run.readLine();
            run.finish();
            if (said.startsWith(QLatin1String("done"))) {
                // The count reported by the helper is the size of the deleted document, 70 in the
                // first case.
                EXPECT_EQ(said, QStringLiteral("done %1").arg(all.size() - survivors.size()));
                const PxTable px = ReadWithPxlib(table);
                EXPECT_TRUE(px.warnings.isEmpty()) << px.warnings.toStdString();
                EXPECT_EQ(RowTexts(px, LineFields), survivors);
                break;
            }
            ++killed;
            // A crash exit tells the intended kill from a helper that stopped by itself with an
            // error.
            ASSERT_EQ(run.process().exitStatus(), QProcess::CrashExit) << said.toStdString();

            // Both readers take the old rows or the new ones, and plain pxlib
            // finds the header's count in the blocks.
            const PxTable px = ReadWithPxlib(table);
            ASSERT_TRUE(px.error.isEmpty()) << px.error.toStdString();
            EXPECT_TRUE(px.warnings.isEmpty()) << px.warnings.toStdString();
            const QStringList seen = RowTexts(px, LineFields);
            // A mixture, with some lines of the document gone and others left, would match neither
            // list.
            EXPECT_TRUE(seen == survivors || seen == all) << seen.join(QLatin1Char(' ')).toStdString();
            Connection reader(work.path());
            // Compared with what pxlib saw, not with a fixed list: both readers must settle on the
            // same side, old or new.
            EXPECT_EQ(reader.layerRows(), seen);

            // Run again to the end: the document is gone, the table tidy again.
            Helper rerun({QStringLiteral("delete-where"), work.path(), QStringLiteral("DocLine.DB"), QStringLiteral("WDocID"),
                          QString::number(c.deleted), QStringLiteral("0")});
            // Kill position 0 lets the helper run to its end. The document may be gone already, so
            // the rerun may not fail for finding nothing to delete.
            EXPECT_TRUE(rerun.readLine().startsWith(QLatin1String("done")));
            rerun.finish();
            // Appending goes through the connection opened before the rerun, so it must take up
            // what another process has changed in the table since.
            reader.appendLines({{9, 2}});
            const PxTable final = ReadWithPxlib(table);
            EXPECT_TRUE(final.error.isEmpty());
            EXPECT_TRUE(final.warnings.isEmpty()) << final.warnings.toStdString();
            EXPECT_EQ(RowTexts(final, LineFields), survivors + LinesOf({{9, 2}}));
        }
        // Also guards against a loop that proves nothing because the first run got through without
        // a kill.
        EXPECT_GE(killed, 3) << "the delete was killed at each of its writes";
    }
}

// A document deleted as the posting's skip path does (its lines, then its
// header), killed before each one of its writes: after every kill both tables
// read whole, by plain pxlib without a count that disagrees and by the layer
// alike, each with its old rows or its new ones; the run again finishes it.
TEST(LedgerDelete, ADocumentsDeleteKilledBeforeEachOfItsWritesLeavesEveryTableOldOrNew)
{
    TestBooks pristine;
    const std::vector<Doc> docs{{1, 12}, {2, 45}, {3, 7}, {4, 30}};
    {
        // The connection lives in an inner block, so it is closed before the files are read and
        // copied.
        Connection c(pristine.path());
        c.appendLines(docs);
        ParadoxTable head(c.db, QStringLiteral("tblDocHeader"), QStringLiteral("DocHead.DB"));
        head.open();
        for (const Doc &d : docs) {
            head.append();
            head.setValue(QStringLiteral("WDocID"), d.id);
            head.setValue(QStringLiteral("SDocNo"), QStringLiteral("P0%1").arg(d.id));
            head.setValue(QStringLiteral("WTypeID"), 12);
            head.post();
        }
    }
    const QStringList headFields{"WDocID", "SDocNo"};
    const QStringList allLines = LinesOf(docs);
    const QStringList keptLines = LinesOf({{1, 12}, {3, 7}, {4, 30}});
    const QStringList allHeads = RowTexts(ReadWithPxlib(pristine.file("DocHead.DB")), headFields);
    QStringList keptHeads = allHeads;
    // Headers were appended in the order 1 to 4, so index 1 is document 2.
    keptHeads.removeAt(1);

    int killed = 0;
    for (int killAt = 1; killAt < 200; ++killAt) {
        SCOPED_TRACE(killAt);
        QTemporaryDir work;
        CopyFolder(pristine.path(), work.path());
        Helper run({QStringLiteral("delete-document"), work.path(), QStringLiteral("2"), QString::number(killAt)});
        const QString said = run.readLine();
        run.finish();
        if (said.startsWith(QLatin1String("done"))) {
            // Document 2 has 45 lines and one header.
            EXPECT_EQ(said, QStringLiteral("done 45 1"));
            break;
        }
        ++killed;
        ASSERT_EQ(run.process().exitStatus(), QProcess::CrashExit) << said.toStdString();
        struct Table {
            const char *file;
            QStringList fields, before, after;
        };
        // Each table is judged by itself, because the two deletes are separate units. A kill
        // between them leaves the lines gone and the header still there, which the test accepts.
        const Table tables[] = {{"DocLine.DB", LineFields, allLines, keptLines}, {"DocHead.DB", headFields, allHeads, keptHeads}};
        Connection reader(work.path());
        for (const Table &t : tables) {
            SCOPED_TRACE(t.file);
            const PxTable px = ReadWithPxlib(QDir(work.path()).filePath(QLatin1String(t.file)));
            ASSERT_TRUE(px.error.isEmpty()) << px.error.toStdString();
            EXPECT_TRUE(px.warnings.isEmpty()) << px.warnings.toStdString();
            const QStringList seen = RowTexts(px, t.fields);
            EXPECT_TRUE(seen == t.before || seen == t.after) << seen.join(QLatin1Char(' ')).toStdString();
            ParadoxTable layer(reader.db, QStringLiteral("read"), QLatin1String(t.file));
            layer.open();
            // Only the number of rows is compared here; their contents were checked through pxlib
            // just above.
            EXPECT_EQ(layer.recordCount(), seen.size());
        }
        // The rerun may find the lines already deleted and must still go on to remove the header.
        Helper rerun({QStringLiteral("delete-document"), work.path(), QStringLiteral("2"), QStringLiteral("0")});
        EXPECT_TRUE(rerun.readLine().startsWith(QLatin1String("done")));
        rerun.finish();
        EXPECT_EQ(RowTexts(ReadWithPxlib(QDir(work.path()).filePath(QStringLiteral("DocLine.DB"))), LineFields), keptLines);
        EXPECT_EQ(RowTexts(ReadWithPxlib(QDir(work.path()).filePath(QStringLiteral("DocHead.DB"))), headFields), keptHeads);
    }
    std::cout << "the delete was killed before each of its " << killed << " writes" << std::endl;
    // Two tables are written, so this asks for twice the three kills that a single delete must
    // reach in the test above.
    EXPECT_GE(killed, 6);
}
