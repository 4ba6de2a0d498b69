/*
 * Stores rows as one run of bytes plus index lists, and reads them back as checked texts and
 * amounts. Both appendRow overloads add the bytes and cell ends, then addRow adds the row's start
 * and number; cellCount and cell work back from these lists, so they must grow together.
 * SheetRowReader finds a column by name and passes the decoded cell through its checks, with
 * ParseSheetNumber for amounts. A failed check is stored, not thrown, so the caller has to look at
 * refusal() before using what was read.
 */
#include "SheetTable.h"

#include "core/Errors.h"
#include "core/TextUtils.h"

#include <limits>

namespace {

// Windows-1252's characters for the bytes 0x80 to 0x9F (the rest are Latin-1's).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

} // namespace

QString FromWindows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *to = out.data();
    for (const char c : bytes) {
        // char may be signed: without the cast a byte such as 0x85 could be negative and miss the
        // range test. As 0x85 it takes entry 5 of the table, 0x2026.
        const auto b = static_cast<unsigned char>(c);
        *to++ = (b >= 0x80 && b <= 0x9F) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

int SheetTable::cellCount(qsizetype row) const
{
    // A row's cells run up to the next row's first one, or to the end of the list for the last
    // row. With m_rowCells {0, 2} and three cell ends, row 0 has 2 cells and row 1 has 1.
    const qsizetype next = row + 1 < rowCount() ? m_rowCells.at(row + 1) : m_cellEnds.size();
    return static_cast<int>(next - m_rowCells.at(row));
}

QString SheetTable::cell(qsizetype row, int column) const
{
    if (column < 0 || column >= cellCount(row))
        return {};
    const qsizetype index = m_rowCells.at(row) + column;
    // Ends count from the row's own start, so the first cell begins at 0; the entry before it
    // belongs to the previous row. For ends {2, 5}, column 1 is the 3 bytes from 2 to 5.
    const qsizetype from = column == 0 ? 0 : m_cellEnds.at(index - 1);
    return decode(QByteArrayView(m_text).sliced(m_rowStarts.at(row) + from, m_cellEnds.at(index) - from));
}

QStringList SheetTable::row(qsizetype row) const
{
    QStringList cells;
    const int count = cellCount(row);
    cells.reserve(count);
    for (int c = 0; c < count; ++c)
        cells << cell(row, c);
    return cells;
}

QString SheetTable::decode(QByteArrayView bytes) const
{
    return encoding == TextEncoding::Utf8 ? QString::fromUtf8(bytes) : FromWindows1252(bytes);
}

void SheetTable::addRow(qsizetype start, int rowNumber)
{
    // Cells are placed from their row's start in 32 bits: 4 GB in one row is no row of a supplier's file.
    if (m_text.size() - start > std::numeric_limits<quint32>::max())
        throw FileError(QStringLiteral("A row of more than 4 GB cannot be read."));
    m_rowStarts.append(start);
    m_rowNumbers.append(rowNumber);
}

void SheetTable::appendRow(const QStringList &cells, int rowNumber)
{
    const qsizetype start = m_text.size();
    // Taken before the loop adds this row's ends, so it is the index of the row's first cell.
    m_rowCells.append(m_cellEnds.size());
    for (const QString &c : cells) {
        m_text += c.toUtf8();
        m_cellEnds.append(static_cast<quint32>(m_text.size() - start));
    }
    addRow(start, rowNumber);
}

void SheetTable::appendRow(QByteArrayView bytes, const QList<qsizetype> &ends, int rowNumber)
{
    const qsizetype start = m_text.size();
    m_text.append(bytes);
    m_rowCells.append(m_cellEnds.size());
    for (const qsizetype end : ends)
        m_cellEnds.append(static_cast<quint32>(end));
    addRow(start, rowNumber);
}

std::optional<Money> ParseSheetNumber(const QString &text)
{
    // [+-] up to 15 digits [. digits], ASCII digits only (a cell is read many
    // thousand times over in a big file: no regular expression).
    const QStringView t = QStringView(text).trimmed();
    if (t.isEmpty())
        return Money();
    qsizetype i = 0;
    const bool negative = t.at(0) == QLatin1Char('-');
    if (negative || t.at(0) == QLatin1Char('+'))
        ++i;
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qint64 whole = 0;
    int wholeDigits = 0;
    for (; i < t.size() && isDigit(t.at(i)); ++i, ++wholeDigits) {
        // A sixteenth digit is refused, leading zeros counted too. Fifteen digits times 100 stay
        // below 10^17, well inside a qint64.
        if (wholeDigits == 15)
            return std::nullopt;
        whole = whole * 10 + t.at(i).digitValue();
    }
    int fractionDigits = 0;
    qint64 cents = whole * 100;
    if (i < t.size() && t.at(i) == QLatin1Char('.')) {
        // The third decimal alone decides the rounding; later ones only have to be digits. "2.345"
        // goes 200, 230, 234, 235, and "1.999" carries from 199 to 200.
        for (++i; i < t.size() && isDigit(t.at(i)); ++i, ++fractionDigits) {
            const int d = t.at(i).digitValue();
            if (fractionDigits == 0)
                cents += d * 10;
            else if (fractionDigits == 1)
                cents += d;
            else if (fractionDigits == 2 && d >= 5)
                ++cents; // the rest is at least half a cent
        }
    }
    // Leftover characters refuse the text, and so does a sign or point without digits; "5." and
    // ".5" pass.
    if (i != t.size() || (wholeDigits == 0 && fractionDigits == 0))
        return std::nullopt;
    return Money::fromCents(negative ? -cents : cents);
}

QString NothingImported(int sheetRow, const QString &column, const QString &why)
{
    // Column and reason go in together: in separate calls, a "%3" within a column name would be
    // replaced by the reason.
    return QStringLiteral("Nothing was imported: row %1, column \"%2\" %3").arg(sheetRow).arg(column, why);
}

SheetRowReader::SheetRowReader(const SheetTable &table, qsizetype dataRow) : m_table(table), m_row(dataRow)
{
    // A row of more or fewer cells than there are columns was written otherwise
    // than its column names (an unquoted comma, a line break outside quotes):
    // which cell is which cannot be known.
    const int cells = table.cellCount(dataRow);
    const auto columns = static_cast<int>(table.columns.size());
    if (cells != columns)
        fail(QStringLiteral("Nothing was imported: row %1 has %2 %3 where the row of column names has %4.")
                 .arg(sheetRow())
                 .arg(cells)
                 .arg(cells == 1 ? QStringLiteral("cell") : QStringLiteral("cells"))
                 .arg(columns));
}

QString SheetRowReader::text(const QString &column, int width)
{
    if (m_refusal)
        return {};
    const int c = m_table.columnIndex(column);
    if (c < 0) {
        fail(QStringLiteral("Nothing was imported: row %1 needs the column \"%2\", which the file does not have.")
                 .arg(sheetRow())
                 .arg(column));
        return {};
    }
    const QString value = m_table.cell(m_row, c);
    const qsizetype control = FirstControlCharacter(value);
    if (control >= 0) {
        fail(NothingImported(sheetRow(), column,
                             QStringLiteral("holds the control character %1, which cannot be imported.")
                                 .arg(CharacterCode(value.at(control)))));
        return {};
    }
    // The length is in UTF-16 units. The long value is still returned, with the refusal set; later
    // reads come back empty.
    if (width > 0 && value.size() > width)
        fail(NothingImported(sheetRow(), column, QStringLiteral("is longer than %1 characters.").arg(width)));
    return value;
}

Money SheetRowReader::number(const QString &column, qint64 largestCents, EmptyNumber empty)
{
    const QString value = text(column);
    // Checked first, so that the empty text of a refused read is not taken for an empty cell,
    // which would count as 0.
    if (m_refusal)
        return {};
    if (empty == EmptyNumber::Refused && value.trimmed().isEmpty()) {
        fail(NothingImported(sheetRow(), column, QStringLiteral("is empty, but it needs a number.")));
        return {};
    }
    const std::optional<Money> m = ParseSheetNumber(value);
    if (!m) {
        fail(NothingImported(sheetRow(), column, QStringLiteral("holds \"%1\", which is not a number.").arg(value)));
        return {};
    }
    if (m->cents() > largestCents || m->cents() < -largestCents)
        fail(NothingImported(sheetRow(), column, QStringLiteral("holds \"%1\", which is too large.").arg(value)));
    return *m;
}

void SheetRowReader::fail(const QString &why)
{
    if (!m_refusal)
        m_refusal = why;
}
