/*
 * Builds a workbook in memory and writes it out as one compound file. The workbook stream is made
 * first: texts are gathered into a shared table, then globals and sheets are encoded as records,
 * with text cells pointing into that table by index. The container follows from the stream's
 * length, which fixes the number of data sectors, the size of the allocation table and the place
 * of the directory. A record or an allocation table too large for this simple layout ends in a
 * std::runtime_error.
 */
#include "XlsWriter.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QtEndian>

#include <stdexcept>

namespace {

void put16(QByteArray &b, quint32 v)
{
    char c[2];
    qToLittleEndian<quint16>(static_cast<quint16>(v), c);
    b.append(c, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian<quint32>(v, c);
    b.append(c, 4);
}

void putDouble(QByteArray &b, double v)
{
    char c[8];
    qToLittleEndian<double>(v, c);
    b.append(c, 8);
}

// A record is a 2-byte type, a 2-byte length and the data. Longer data would need CONTINUE
// records, which are not written here; the shared string table is the one that grows with the
// input.
void record(QByteArray &out, quint16 type, const QByteArray &data)
{
    if (data.size() > 8224)
        throw std::runtime_error("record too long for the test writer");
    put16(out, type);
    put16(out, static_cast<quint32>(data.size()));
    out.append(data);
}

QByteArray utf16(const QString &s)
{
    QByteArray b;
    for (QChar c : s)
        put16(b, c.unicode());
    return b;
}

QByteArray bof(quint16 kind)
{
    QByteArray d;
    put16(d, 0x0600); // BIFF8
    put16(d, kind);   // 0x0005 workbook globals, 0x0010 worksheet
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    put32(d, 0);
    put32(d, 0x06);
    return d;
}

QByteArray sheetStream(const XlsSheet &sheet, const QHash<QString, int> &sst)
{
    QByteArray s;
    record(s, 0x0809, bof(0x0010));
    int columns = 0;
    for (const QVariantList &r : sheet.rows)
        columns = std::max(columns, static_cast<int>(r.size()));
    QByteArray dim;
    // First row, last row plus one, first column, last column plus one, reserved. Two rows of 3
    // and 5 cells give 0, 2, 0, 5, 0.
    put32(dim, 0);
    put32(dim, static_cast<quint32>(sheet.rows.size()));
    put16(dim, 0);
    put16(dim, static_cast<quint32>(columns));
    put16(dim, 0);
    record(s, 0x0200, dim);
    for (int r = 0; r < sheet.rows.size(); ++r) {
        for (int c = 0; c < sheet.rows[r].size(); ++c) {
            const QVariant &v = sheet.rows[r][c];
            if (!v.isValid())
                continue;
            QByteArray cell;
            put16(cell, static_cast<quint32>(r));
            put16(cell, static_cast<quint32>(c));
            put16(cell, 15); // the default cell format
            if (v.typeId() == QMetaType::QString) {
                // The index comes from the table built over these same sheets; value() would turn
                // a text missing there into index 0.
                put32(cell, static_cast<quint32>(sst.value(v.toString())));
                record(s, 0x00FD, cell); // LABELSST
            } else {
                putDouble(cell, v.toDouble());
                record(s, 0x0203, cell); // NUMBER
            }
        }
    }
    record(s, 0x000A, {});
    return s;
}

QByteArray workbookStream(const QList<XlsSheet> &sheets, bool password)
{
    // The shared strings, in order of first use.
    QStringList strings;
    QHash<QString, int> index;
    int uses = 0;
    for (const XlsSheet &sh : sheets)
        for (const QVariantList &r : sh.rows)
            for (const QVariant &v : r)
                if (v.isValid() && v.typeId() == QMetaType::QString) {
                    ++uses;
                    if (!index.contains(v.toString())) {
                        index.insert(v.toString(), static_cast<int>(strings.size()));
                        strings << v.toString();
                    }
                }

    // Runs twice, first with zeros for the offsets to learn its length, then with the real ones.
    // An offset takes 4 bytes whatever its value, so both runs give the same length.
    const auto globals = [&](const QList<quint32> &offsets) {
        QByteArray g;
        record(g, 0x0809, bof(0x0005));
        // This record is all that changes; the cells after it stay as plain as without a password.
        if (password) {
            QByteArray fp; // RC4 encryption header: type 1, version 1.1, then salt and verifier
            put16(fp, 1);
            put16(fp, 1);
            put16(fp, 1);
            fp.append(QByteArray(48, '\x11'));
            record(g, 0x002F, fp);
        }
        QByteArray cp;
        put16(cp, 0x04B0); // UTF-16
        record(g, 0x0042, cp);
        // Cell formats 0..15, all "General"; cells use 15.
        for (int i = 0; i < 16; ++i) {
            QByteArray xf;
            put16(xf, 0);                    // font
            put16(xf, 0);                    // number format: General
            put16(xf, i < 15 ? 0xFFF5 : 0x0001); // style formats, then one cell format
            xf.append(QByteArray(14, '\0'));
            record(g, 0x00E0, xf);
        }
        for (int i = 0; i < sheets.size(); ++i) {
            QByteArray bs;
            put32(bs, offsets.value(i));
            put16(bs, 0); // visible worksheet
            const QString name = sheets[i].name;
            bs.append(static_cast<char>(name.size()));
            bs.append('\x01'); // UTF-16 characters
            bs.append(utf16(name));
            record(g, 0x0085, bs);
        }
        QByteArray sst;
        // Total uses come before the number of different texts: cells a, b, a give 3 and 2.
        put32(sst, static_cast<quint32>(uses));
        put32(sst, static_cast<quint32>(strings.size()));
        for (const QString &str : strings) {
            put16(sst, static_cast<quint32>(str.size()));
            sst.append('\x01');
            sst.append(utf16(str));
        }
        record(g, 0x00FC, sst);
        // Padding in an ignored record keeps the stream out of the small-stream area.
        QByteArray pad(8000, ' ');
        record(g, 0x005C, pad.left(112));
        // These 8000 bytes alone are above the 4096-byte mini stream cutoff in the file header,
        // however small the sheets are.
        QByteArray note(8000, '\0');
        record(g, 0x00EB, note); // drawing group data, ignored by readers of cells
        record(g, 0x000A, {});
        return g;
    };

    QList<QByteArray> sheetData;
    for (const XlsSheet &sh : sheets)
        sheetData << sheetStream(sh, index);
    QList<quint32> offsets;
    // Offsets count from the start of the stream. With globals of 9000 bytes and sheets of 300 and
    // 200, they are 9000 and 9300.
    quint32 at = static_cast<quint32>(globals(QList<quint32>(sheets.size(), 0)).size());
    for (const QByteArray &d : sheetData) {
        offsets << at;
        at += static_cast<quint32>(d.size());
    }
    QByteArray stream = globals(offsets);
    for (const QByteArray &d : sheetData)
        stream += d;
    return stream;
}

constexpr quint32 kFree = 0xFFFFFFFF;
constexpr quint32 kEnd = 0xFFFFFFFE;
constexpr quint32 kFatSector = 0xFFFFFFFD;

// Makes one 128-byte entry, so four fill a 512-byte sector. The stored name length counts bytes
// with the closing zero: Workbook is 8 * 2 + 2 = 18. An empty name stores 0, as the unused entries
// need.
QByteArray directoryEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e;
    QByteArray n = utf16(name);
    n.append(2, '\0');
    e.append(n.leftJustified(64, '\0'));
    put16(e, name.isEmpty() ? 0 : static_cast<quint32>(n.size()));
    e.append(static_cast<char>(type));
    e.append('\x01'); // black
    put32(e, kFree);  // left sibling
    put32(e, kFree);  // right sibling
    put32(e, child);
    e.append(QByteArray(16, '\0')); // class id
    put32(e, 0);                    // state bits
    e.append(QByteArray(16, '\0')); // times
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    return e;
}

} // namespace

void WriteXlsWorkbook(const QString &path, const QList<XlsSheet> &sheets, bool protectedByPassword)
{
    const QByteArray stream = workbookStream(sheets, protectedByPassword);
    const quint32 dataSectors = static_cast<quint32>((stream.size() + 511) / 512);
    // An allocation sector has 128 entries, and together they must cover the allocation sectors
    // themselves, the directory and the data. 200 data sectors need 202 entries with one such
    // sector, too many, and 203 with two, which fit in 256.
    quint32 fatSectors = 1;
    while (fatSectors * 128 < fatSectors + 1 + dataSectors)
        ++fatSectors;
    // The header has room for 109 allocation sectors, and no further list is written.
    if (fatSectors > 109)
        throw std::runtime_error("workbook too large for the test writer");
    const quint32 dirSector = fatSectors;
    const quint32 firstData = fatSectors + 1;

    QByteArray header;
    header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(QByteArray(16, '\0'));
    put16(header, 0x003E);
    put16(header, 0x0003);
    put16(header, 0xFFFE);
    put16(header, 9); // 512-byte sectors
    put16(header, 6); // 64-byte mini sectors
    header.append(QByteArray(6, '\0'));
    put32(header, 0); // directory sectors (version 3)
    put32(header, fatSectors);
    put32(header, dirSector);
    put32(header, 0);
    put32(header, 4096); // mini stream cutoff
    put32(header, kEnd);
    put32(header, 0);
    put32(header, kEnd);
    put32(header, 0);
    // Allocation sector i is sector i of the file. With the 76 bytes before it, this list fills
    // the 512-byte header.
    for (quint32 i = 0; i < 109; ++i)
        put32(header, i < fatSectors ? i : kFree);

    QByteArray fat;
    for (quint32 i = 0; i < fatSectors; ++i)
        put32(fat, kFatSector);
    put32(fat, kEnd); // the directory
    // An entry names the next sector of the chain. With one allocation sector and three data
    // sectors, entries 2, 3 and 4 hold 3, 4 and the end mark.
    for (quint32 i = 0; i < dataSectors; ++i)
        put32(fat, i + 1 < dataSectors ? firstData + i + 1 : kEnd);
    while (fat.size() < static_cast<qsizetype>(fatSectors) * 512)
        put32(fat, kFree);

    QByteArray dir;
    // Child 1 is the index of the Workbook entry. The two empty entries below fill up the sector.
    dir += directoryEntry(QStringLiteral("Root Entry"), 5, 1, kEnd, 0);
    dir += directoryEntry(QStringLiteral("Workbook"), 2, kFree, firstData, static_cast<quint32>(stream.size()));
    dir += directoryEntry(QString(), 0, kFree, 0, 0);
    dir += directoryEntry(QString(), 0, kFree, 0, 0);

    QByteArray data = stream;
    data.append(QByteArray(static_cast<qsizetype>(dataSectors) * 512 - stream.size(), '\0'));

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    // The order must match the sector numbers used above: allocation sectors from 0, then the
    // directory, then the data.
    f.write(header);
    f.write(fat);
    f.write(dir);
    f.write(data);
}
