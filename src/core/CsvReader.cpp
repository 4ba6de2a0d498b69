#include "CsvReader.h"

#include "core/Errors.h"
#include "core/TextUtils.h"

#include <QFile>

namespace {

constexpr qint64 kChunk = 16 * 1024; // small enough for progress within one long field

// Follows the bytes as UTF-8 and as Windows-1252 at once, counting lines: the
// first line that is not valid UTF-8, and the first that Windows-1252 cannot
// read either (a byte it leaves undefined).
class EncodingCheck {
public:
    void take(unsigned char b, int line)
    {
        if ((b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) && !m_notWindows1252) {
            m_notWindows1252 = line;
            m_badByte = b;
        }
        if (!m_notUtf8)
            utf8(b, line);
    }
    void end(int line)
    {
        if (!m_notUtf8 && m_need > 0)
            m_notUtf8 = line; // cut off inside a character
    }
    int firstNonUtf8Line() const { return m_notUtf8; }
    int firstNonWindows1252Line() const { return m_notWindows1252; }
    unsigned char badByte() const { return m_badByte; }

private:
    // A strict UTF-8 decoder: no overlong forms, no surrogates, nothing beyond U+10FFFF.
    void utf8(unsigned char b, int line)
    {
        if (m_need > 0) {
            if (b < m_low || b > m_high) {
                m_notUtf8 = line;
                return;
            }
            --m_need;
            m_low = 0x80;
            m_high = 0xBF;
            return;
        }
        if (b < 0x80)
            return;
        m_low = 0x80;
        m_high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_need = 2;
            if (b == 0xE0)
                m_low = 0xA0;
            else if (b == 0xED)
                m_high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_need = 3;
            if (b == 0xF0)
                m_low = 0x90;
            else if (b == 0xF4)
                m_high = 0x8F;
        } else {
            m_notUtf8 = line;
        }
    }

    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
    int m_notUtf8 = 0;
    int m_notWindows1252 = 0;
    unsigned char m_badByte = 0;
};

// Splits bytes into rows of cells as they come, in pieces of any size. The
// structure (commas, quotes, line ends) is ASCII, so it is found in the bytes
// whatever the encoding; cells keep their bytes, decoded when read.
class CsvParser {
public:
    explicit CsvParser(SheetTable &table) : m_table(table) {}

    // Raises FileError (the text without the file's name) for a malformed field.
    void take(QByteArrayView bytes)
    {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (m_atRowStart) {
                m_atRowStart = false;
                m_rowLine = m_line;
            }
            m_encoding.take(b, m_line);
            parse(c);
            // Lines are counted as an editor counts them: CR LF is one line end.
            if (c == '\n') {
                if (!m_afterCr)
                    ++m_line;
            } else if (c == '\r') {
                ++m_line;
            }
            m_afterCr = c == '\r';
        }
    }

    // The last row, and the column names in the encoding the whole file allows.
    void finish()
    {
        m_encoding.end(m_line);
        if (m_state == State::Quoted)
            throw FileError(QStringLiteral("A quoted field that begins on line %1 is never closed.").arg(m_rowLine));
        if (!m_atRowStart)
            endRow();
        if (m_encoding.firstNonUtf8Line()) {
            if (const int bad = m_encoding.firstNonWindows1252Line())
                throw FileError(QStringLiteral("It is neither UTF-8 nor Windows-1252 text: line %1 holds the byte %2.")
                                    .arg(bad)
                                    .arg(CharacterCode(QChar(m_encoding.badByte()))));
            m_table.encoding = TextEncoding::Windows1252;
            m_table.firstNonUtf8Line = m_encoding.firstNonUtf8Line();
        }
        SheetTable names;
        names.encoding = m_table.encoding;
        names.appendRow(m_header, m_headerEnds, 1);
        m_table.columns = names.row(0);
    }

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    void parse(char c)
    {
        switch (m_state) {
        case State::FieldStart:
            if (c == '"') {
                m_state = State::Quoted;
                return;
            }
            [[fallthrough]];
        case State::Unquoted:
            if (c == ',') {
                endField();
            } else if (c == '\r' || c == '\n') {
                endRow();
            } else {
                m_row.append(c);
                m_state = State::Unquoted;
            }
            return;
        case State::Quoted:
            if (c == '"')
                m_state = State::QuoteInQuoted;
            else
                m_row.append(c);
            return;
        case State::QuoteInQuoted:
            if (c == '"') { // "" stands for one quote
                m_row.append(c);
                m_state = State::Quoted;
            } else if (c == ',') {
                endField();
            } else if (c == '\r' || c == '\n') {
                endRow();
            } else {
                // "12"5: whether that is 12, 125 or a mistake cannot be known.
                throw FileError(QStringLiteral("Line %1 has text after the closing quote of a quoted field.").arg(m_line));
            }
            return;
        }
    }

    void endField()
    {
        m_ends.append(m_row.size());
        m_state = State::FieldStart;
    }

    void endRow()
    {
        endField();
        m_atRowStart = true;
        if (!blank()) {
            if (!m_haveHeader) {
                m_header = m_row;
                m_headerEnds = m_ends;
                m_haveHeader = true;
            } else {
                m_table.appendRow(m_row, m_ends, m_rowLine);
            }
        }
        m_row.clear();
        m_ends.clear();
    }

    // No cell holds more than blanks: a blank line, or one of commas only.
    bool blank() const
    {
        for (const char c : m_row)
            if (c != ' ' && c != '\t')
                return false;
        return true;
    }

    SheetTable &m_table;
    EncodingCheck m_encoding;
    State m_state = State::FieldStart;
    QByteArray m_row;          // the row's cells, one after another
    QList<qsizetype> m_ends;   // where each cell ends in m_row
    QByteArray m_header;
    QList<qsizetype> m_headerEnds;
    bool m_haveHeader = false;
    bool m_atRowStart = true;
    bool m_afterCr = false;
    int m_line = 1;
    int m_rowLine = 1;
};

FileError fileError(const QString &path, const QString &why)
{
    return FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, why));
}

// Runs the parser's part, naming the file in a refusal of its bytes.
template <typename Step>
void parsing(const QString &path, Step &&step)
{
    try {
        step();
    } catch (const FileError &e) {
        throw fileError(path, e.message());
    }
}

const QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

} // namespace

SheetTable ParseCsv(const QString &text)
{
    SheetTable table;
    CsvParser parser(table);
    const QByteArray bytes = text.toUtf8();
    parser.take(QByteArrayView(bytes).startsWith(kByteOrderMark) ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes));
    parser.finish();
    return table;
}

SheetTable ReadCsvFile(const QString &path, const ReadProgress &progress)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    const qint64 size = f.size();
    SheetTable table;
    table.reserveText(size); // the cells never take more than the file
    CsvParser parser(table);
    Hundredths report(progress, size);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 got = f.read(chunk.data(), kChunk);
        if (got < 0)
            throw fileError(path, f.errorString());
        if (got == 0)
            break;
        QByteArrayView piece(chunk.constData(), got);
        // A UTF-8 byte order mark only says how the file was written.
        if (done == 0 && piece.startsWith(kByteOrderMark))
            piece = piece.sliced(3);
        if (done == 0 && (piece.startsWith("\xFF\xFE") || piece.startsWith("\xFE\xFF")))
            throw fileError(path, QStringLiteral("It is UTF-16 text: save it as CSV in UTF-8 or Windows' own code page."));
        parsing(path, [&] { parser.take(piece); });
        done += got;
        report.at(done);
    }
    parsing(path, [&] { parser.finish(); });
    report.at(size);
    return table;
}

QString EncodingNotice(const SheetTable &table)
{
    if (table.encoding != TextEncoding::Windows1252)
        return {};
    return QStringLiteral("The file was read as Windows-1252, as it is not UTF-8 text (line %1 is the first line that "
                          "is not). Check its letters in the grid before importing.")
        .arg(table.firstNonUtf8Line);
}
