// bench_ledger_append [ROWS] [--pxlib-file] [--documents N]
//
// Appends ROWS (10,000) ledger transactions to TransAct.DB and ROWS messages to
// message.DB through the table layer, each taking its identifier from the
// counter row as a posting run does, and times them beside the same rows built
// in memory with pxlib and written to a file once. With --pxlib-file it also
// times pxlib's own file writer appending the transactions one by one.
//
// Then the skip path of a posting run, N (1,000) times: a document header, five
// lines with a message each, the header's totals edited, and the lines and the
// header deleted again by statement. Reported beside the appends (no target);
// the tables must end as they began and plain pxlib must read them silently.
//
// Target: the layer within 1.5x of the in-memory figure. Exit status 0 when met.

#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"
#include "ledger/Pxlib.h"
#include "ledger/tools/LedgerBooks.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double Target = 1.5;

// One ledger transaction as plain values, which both the layer and the pxlib side write, so that
// the two timings are for the same data.
struct TransactionRow {
    int id, batch, account, period, description;
    QDate date;
    QString reference;
    double amount;
};

// Works out row i from its number alone, so each side can build it without a shared list. Row 1000
// has identifier 1001, batch 1 + 1000 / 250 = 5, account 9, period 1 + 1000 / 900 = 2, the date 3
// February 2024 (33 days on), reference LB1000-0 and amount -(10 + 3 * 0.25) = -10.75.
TransactionRow Transaction(int i)
{
    return {i + 1, 1 + i / 250, 9 + i % 4, 1 + (i / 900) % 12, i + 1, QDate(2024, 1, 1).addDays(i / 30),
            QStringLiteral("LB%1-%2").arg(i).arg(i * 7 % 1000), -(10.0 + (i % 997) * 0.25)};
}

QString Message(int i)
{
    return QStringLiteral("Posted line %1 for the shift").arg(i);
}

// The time runs from opening the table to closing it, so whatever the layer puts off until close()
// is counted as well.
double LayerTransactions(TLMData &lm, int rows)
{
    QElapsedTimer t;
    t.start();
    lm.LMTransAct.open();
    for (int i = 0; i < rows; ++i) {
        const TransactionRow r = Transaction(i);
        lm.LMTransAct.insert();
        // Has to come between insert() and post(), as the identifier is for the row being built.
        // The id in r is not used here; it serves the pxlib side, which has no counter row.
        lm.AllocateLedgerId(lm.LMTransAct);
        lm.LMTransAct.setValue(QStringLiteral("WBatchID"), r.batch);
        lm.LMTransAct.setValue(QStringLiteral("WBatchTypeID"), 1);
        lm.LMTransAct.setValue(QStringLiteral("WLineID"), 2);
        lm.LMTransAct.setValue(QStringLiteral("DDate"), r.date);
        lm.LMTransAct.setValue(QStringLiteral("WPeriodID"), r.period);
        lm.LMTransAct.setValue(QStringLiteral("SReference"), r.reference);
        lm.LMTransAct.setValue(QStringLiteral("WAccountID"), r.account);
        lm.LMTransAct.setValue(QStringLiteral("FAmount"), r.amount);
        lm.LMTransAct.setValue(QStringLiteral("FOutstandingAmount"), r.amount);
        lm.LMTransAct.setValue(QStringLiteral("WBalancingAccountID"), 6);
        lm.LMTransAct.setValue(QStringLiteral("WDescriptionID"), r.description);
        lm.LMTransAct.setValue(QStringLiteral("WUserID"), 1);
        lm.LMTransAct.post();
    }
    lm.LMTransAct.close();
    return double(t.nsecsElapsed()) / 1e9;
}

// Timed in the same way as the transactions, with the texts that fillMessage in main writes on the
// pxlib side.
double LayerMessages(TLMData &lm, int rows)
{
    QElapsedTimer t;
    t.start();
    lm.tblMessage.open();
    for (int i = 0; i < rows; ++i) {
        lm.tblMessage.append();
        lm.AllocateLedgerId(lm.tblMessage);
        lm.tblMessage.setValue(QStringLiteral("SDescription"), Message(i));
        lm.tblMessage.post();
    }
    lm.tblMessage.close();
    return double(t.nsecsElapsed()) / 1e9;
}

// Writes and deletes documents of five lines as a posting run's skip path does.
double SkippedDocuments(TLMData &lm, int documents)
{
    QElapsedTimer t;
    t.start();
    lm.tblDocHeader.open();
    lm.tblDocLine.open();
    lm.tblMessage.open();
    for (int d = 0; d < documents; ++d) {
        lm.tblDocHeader.append();
        // The number ties the document together: the five lines carry it, and the two deletes at
        // the end of the loop find their rows by it.
        const int doc = lm.AllocateLedgerId(lm.tblDocHeader);
        lm.tblDocHeader.setValue(QStringLiteral("SDocNo"), QStringLiteral("N0%1").arg(d));
        lm.tblDocHeader.setValue(QStringLiteral("WTypeID"), 10);
        lm.tblDocHeader.setValue(QStringLiteral("DDate"), QDate(2024, 3, 1));
        lm.tblDocHeader.post();
        for (int line = 1; line <= 5; ++line) {
            lm.tblMessage.append();
            const int message = lm.AllocateLedgerId(lm.tblMessage);
            lm.tblMessage.setValue(QStringLiteral("SDescription"), QStringLiteral("Item %1 of document %2").arg(line).arg(d));
            lm.tblMessage.post();
            lm.tblDocLine.append();
            lm.tblDocLine.setValue(QStringLiteral("WDocID"), doc);
            lm.tblDocLine.setValue(QStringLiteral("WDocLineID"), line);
            lm.tblDocLine.setValue(QStringLiteral("WDescriptionID"), message);
            lm.tblDocLine.setValue(QStringLiteral("FQtyShipped"), 1.0);
            lm.tblDocLine.setValue(QStringLiteral("FInclusiveAmt"), 11.4 * line);
            lm.tblDocLine.post();
        }
        // Edits the header posted before the lines. Nothing in between moves within the header
        // table, so its current row is still that one.
        lm.tblDocHeader.edit();
        // The sum of the five lines: 11.4 * (1 + 2 + 3 + 4 + 5) = 171.
        lm.tblDocHeader.setValue(QStringLiteral("FDocAmount"), 171.0);
        lm.tblDocHeader.setValue(QStringLiteral("FTaxAmount"), 21.0);
        lm.tblDocHeader.post();
        // Only the lines and the header go. The five messages stay in message.DB, and main counts
        // on that in its last check.
        lm.LMQuery.remove(QStringLiteral("DocLine.DB"), {{QStringLiteral("WDocID"), doc}});
        lm.LMQuery.remove(QStringLiteral("DocHead.DB"), {{QStringLiteral("WDocID"), doc}});
    }
    // Closing is part of the time, and it also lets main read the files with plain pxlib
    // afterwards. The caller must open the connection again before using lm for more.
    lm.CloseLedgerConnection();
    return double(t.nsecsElapsed()) / 1e9;
}

// The field list of a table of the books, for pxlib to build the same table.
struct Layout {
    std::vector<pxfield_t> fields;
    // Copies of the names, in the order of fields. The px_fname pointers inside fields belong to
    // the document that ReadLayout closes, so after that a name may only be read from here.
    std::vector<QByteArray> names;
    // Bytes in one record, the sum of the field lengths.
    int recordSize = 0;
};

Layout ReadLayout(const QString &path)
{
    Layout l;
    pxdoc_t *doc = PX_new();
    PX_open_file(doc, QFile::encodeName(path).constData());
    const pxfield_t *pf = PX_get_fields(doc);
    for (int i = 0; i < PX_get_num_fields(doc); ++i) {
        l.names.push_back(QByteArray(pf[i].px_fname));
        l.fields.push_back(pf[i]);
        l.recordSize += pf[i].px_flen;
    }
    PX_close(doc);
    PX_delete(doc);
    return l;
}

// Adds up the lengths of the fields before the named one: behind two fields of 4 bytes the third
// starts at 8. An unknown name gives -1, and the fill functions add the result to the record
// pointer unchecked, so the names they pass must exist in the table.
int Offset(const Layout &l, const char *name)
{
    int offset = 0;
    for (size_t i = 0; i < l.fields.size(); ++i) {
        if (l.names[i] == name)
            return offset;
        offset += l.fields[i].px_flen;
    }
    return -1;
}

// Copies the Latin-1 bytes without a terminator or a length check, so the text must fit its field.
// The rest of the field stays zero because InMemory clears the record first.
void PutText(char *p, const QString &s)
{
    const QByteArray b = s.toLatin1();
    std::memcpy(p, b.constData(), size_t(b.size()));
}

// Builds every record with pxlib's conversions and writes them with pxlib into
// a table held in memory; the file is written once at the end. Returns seconds.
template <typename Fill>
double InMemory(const Layout &layout, const QString &target, int rows, Fill fill, bool toFile = false)
{
    QElapsedTimer t;
    t.start();
    // Room for twice the record bytes plus a fixed 18,432, which leaves space for the file header,
    // the block headers and partly filled blocks. 10,000 records of 100 bytes would get 2,018,432
    // bytes.
    const size_t capacity = size_t(2048 + 16384) + size_t(rows) * size_t(layout.recordSize) * 2;
    std::vector<char> buffer(toFile ? 0 : capacity);
    // Either way pxlib sees an ordinary stream, so the same code below serves both modes; fmemopen
    // only puts the buffer where the disk file would be.
    FILE *fp = toFile ? std::fopen(QFile::encodeName(target).constData(), "w+")
                      : fmemopen(buffer.data(), buffer.size(), "w+");
    pxdoc_t *doc = PX_new();
    // The field array and the names come from the document's own allocator because pxlib takes
    // them over and frees them with the document.
    auto *fields = static_cast<pxfield_t *>(doc->malloc(doc, layout.fields.size() * sizeof(pxfield_t), "fields"));
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        fields[i] = layout.fields[i];
        fields[i].px_fname = PX_strdup(doc, layout.names[i].constData());
    }
    PX_create_fp(doc, fields, int(layout.fields.size()), fp, pxfFileTypNonIndexDB);
    std::vector<char> record(size_t(layout.recordSize));
    for (int i = 0; i < rows; ++i) {
        // The buffer is used again for each row. Without clearing it, a shorter text would keep
        // the tail of the longer one before it, and fields the callback leaves out would hold old
        // bytes.
        std::fill(record.begin(), record.end(), '\0');
        fill(doc, record.data(), i);
        PX_put_record(doc, record.data());
    }
    PX_close(doc);
    PX_delete(doc);
    if (!toFile) {
        // Bytes may still sit in the stream's own buffer; they must reach the memory before the
        // header is read from it.
        std::fflush(fp);
        const auto u16 = [&](int at) { return int(quint8(buffer[size_t(at)])) | (int(quint8(buffer[size_t(at) + 1])) << 8); };
        // The buffer is larger than the table, so the length comes from the table's header: the
        // header size plus the number of blocks times the block size in KiB. A header of 2048
        // bytes and 30 blocks of 16 KiB give 2048 + 30 * 16 * 1024 = 493,568 bytes.
        const qint64 size = qint64(u16(2)) + qint64(u16(0x0C)) * quint8(buffer[5]) * 1024;
        QFile out(target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(buffer.data(), size); // the one write
        out.close();
    }
    std::fclose(fp);
    return double(t.nsecsElapsed()) / 1e9;
}

// Opens the file with plain pxlib instead of the layer, as an independent check of what was
// written. A file that does not open gives -1, which matches no expected count.
int Count(const QString &path)
{
    pxdoc_t *doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(path).constData()) < 0)
        return -1;
    const int n = PX_get_num_records(doc);
    PX_close(doc);
    PX_delete(doc);
    return n;
}

qint64 FileSize(const QString &path)
{
    return QFileInfo(path).size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rows = 10000;
    int documents = 1000;
    bool pxlibFile = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pxlib-file"))
            pxlibFile = true;
        else if (args[i] == QLatin1String("--documents") && i + 1 < args.size())
            documents = args[++i].toInt();
        else
            rows = args[i].toInt();
    }
    QTemporaryDir dir;
    const QString books = dir.filePath(QStringLiteral("books"));
    CreateLedgerBooks(books, 2024);
    IniFile settings(dir.filePath(QStringLiteral("vorpellPOS.ini")));
    settings.writeString(Keys::LMPath, books);
    TLMData lm(settings);
    lm.OpenLedgerConnection();

    const double layerTrans = LayerTransactions(lm, rows);
    const double layerMessages = LayerMessages(lm, rows);
    // Closed before pxlib opens the same files, for the layouts here and for the counts further
    // down.
    lm.CloseLedgerConnection();

    const Layout trans = ReadLayout(QDir(books).filePath(QStringLiteral("TransAct.DB")));
    const Layout messages = ReadLayout(QDir(books).filePath(QStringLiteral("message.DB")));
    // Sets the values LayerTransactions sets, with the identifier worked out instead of taken from
    // the counter row. The fields from BCarriedForward on are ones that loop does not set itself.
    const auto fillTransaction = [&](pxdoc_t *doc, char *rec, int i) {
        const TransactionRow r = Transaction(i);
        PX_put_data_long(doc, rec + Offset(trans, "WTransactionID"), 4, r.id);
        PX_put_data_long(doc, rec + Offset(trans, "WBatchID"), 4, r.batch);
        PX_put_data_long(doc, rec + Offset(trans, "WBatchTypeID"), 4, 1);
        PX_put_data_long(doc, rec + Offset(trans, "WLineID"), 4, 2);
        PX_put_data_long(doc, rec + Offset(trans, "WAccountID"), 4, r.account);
        PX_put_data_long(doc, rec + Offset(trans, "WPeriodID"), 4, r.period);
        // Paradox counts days with 1 January of year 1 as day 1, and that day has Julian day
        // number 1721426. 1 January 2024 is 2460311 - 1721425 = 738886.
        PX_put_data_long(doc, rec + Offset(trans, "DDate"), 4, int(r.date.toJulianDay() - 1721425));
        PutText(rec + Offset(trans, "SReference"), r.reference);
        PX_put_data_double(doc, rec + Offset(trans, "FAmount"), 8, r.amount);
        PX_put_data_double(doc, rec + Offset(trans, "FOutstandingAmount"), 8, r.amount);
        PX_put_data_long(doc, rec + Offset(trans, "WBalancingAccountID"), 4, 6);
        PX_put_data_long(doc, rec + Offset(trans, "WDescriptionID"), 4, r.description);
        PX_put_data_long(doc, rec + Offset(trans, "WUserID"), 4, 1);
        PX_put_data_byte(doc, rec + Offset(trans, "BCarriedForward"), 1, 0);
        PX_put_data_byte(doc, rec + Offset(trans, "BLinksUsed"), 1, 0);
        PX_put_data_byte(doc, rec + Offset(trans, "BMultipleItems"), 1, 1);
        PX_put_data_double(doc, rec + Offset(trans, "FTaxAmount"), 8, 0.0);
        PX_put_data_byte(doc, rec + Offset(trans, "BReconciled"), 1, 0);
        PX_put_data_long(doc, rec + Offset(trans, "WCurrencyID"), 4, 0);
        PX_put_data_double(doc, rec + Offset(trans, "FForexAmount"), 8, 1.0);
    };
    const auto fillMessage = [&](pxdoc_t *doc, char *rec, int i) {
        PX_put_data_long(doc, rec + Offset(messages, "WMessageID"), 4, i + 1);
        PutText(rec + Offset(messages, "SDescription"), Message(i));
    };
    const double memTrans = InMemory(trans, dir.filePath(QStringLiteral("TransActMem.DB")), rows, fillTransaction);
    const double memMessages = InMemory(messages, dir.filePath(QStringLiteral("messageMem.DB")), rows, fillMessage);

    std::printf("rows per table: %d\n", rows);
    std::printf("%-12s %14s %14s %8s\n", "table", "layer (s)", "in memory (s)", "ratio");
    std::printf("%-12s %14.3f %14.3f %8.2f\n", "TransAct.DB", layerTrans, memTrans, layerTrans / memTrans);
    std::printf("%-12s %14.3f %14.3f %8.2f\n", "message.DB", layerMessages, memMessages, layerMessages / memMessages);
    // The target is held against both tables together, so one may be over 1.5 if the other makes
    // up for it.
    const double layerTotal = layerTrans + layerMessages, memTotal = memTrans + memMessages;
    std::printf("%-12s %14.3f %14.3f %8.2f   (target: within %.1fx)\n", "both", layerTotal, memTotal, layerTotal / memTotal, Target);
    if (pxlibFile) {
        const double fileTrans = InMemory(trans, dir.filePath(QStringLiteral("TransActFile.DB")), rows, fillTransaction, true);
        std::printf("%-12s %14s %14.3f   (pxlib's file writer, one append at a time)\n", "TransAct.DB", "", fileTrans);
    }

    const int counts[] = {Count(QDir(books).filePath(QStringLiteral("TransAct.DB"))), Count(dir.filePath(QStringLiteral("TransActMem.DB"))),
                          Count(QDir(books).filePath(QStringLiteral("message.DB"))), Count(dir.filePath(QStringLiteral("messageMem.DB")))};
    // The timings mean something only if each of the four tables holds exactly the rows asked for,
    // so a wrong count ends with 2 before the target is looked at.
    for (const int n : counts) {
        if (n != rows) {
            std::printf("a table holds %d rows instead of %d\n", n, rows);
            return 2;
        }
    }

    const QString lines = QDir(books).filePath(QStringLiteral("DocLine.DB"));
    const QString headers = QDir(books).filePath(QStringLiteral("DocHead.DB"));
    // Taken while the connection is closed and before the first document is written, to compare
    // with the sizes afterwards.
    const qint64 linesSize = FileSize(lines), headersSize = FileSize(headers);
    lm.OpenLedgerConnection();
    const double skipped = SkippedDocuments(lm, documents);
    std::printf("\nskipped documents of 5 lines (write, edit the header, delete): %d\n", documents);
    // max() keeps the division valid for --documents 0.
    std::printf("%-12s %14.3f s   %.3f ms a document\n", "all", skipped, skipped * 1000.0 / std::max(documents, 1));
    // Counting no rows is not enough: the file sizes must be the same as well, which shows that
    // the deletes left no grown file behind.
    if (Count(lines) != 0 || Count(headers) != 0 || FileSize(lines) != linesSize || FileSize(headers) != headersSize) {
        std::printf("the documents' tables did not end as they began (%d lines, %d headers)\n", Count(lines), Count(headers));
        return 2;
    }
    // With the defaults 10,000 + 5 * 1,000 = 15,000 messages.
    if (Count(QDir(books).filePath(QStringLiteral("message.DB"))) != rows + 5 * documents) {
        std::printf("the documents' messages were not all kept\n");
        return 2;
    }
    return layerTotal / memTotal <= Target ? 0 : 1;
}
