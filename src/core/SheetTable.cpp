#include "SheetTable.h"

#include "core/TextUtils.h"

#include <QRegularExpression>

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
        const auto b = static_cast<unsigned char>(c);
        *to++ = (b >= 0x80 && b <= 0x9F) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

int SheetTable::cellCount(qsizetype row) const
{
    const qsizetype first = row == 0 ? 0 : m_rowEnds.at(row - 1);
    return static_cast<int>(m_rowEnds.at(row) - first);
}

QString SheetTable::cell(qsizetype row, int column) const
{
    if (column < 0 || column >= cellCount(row))
        return {};
    const qsizetype index = (row == 0 ? 0 : m_rowEnds.at(row - 1)) + column;
    const qsizetype from = index == 0 ? 0 : m_cellEnds.at(index - 1);
    return decode(QByteArrayView(m_text).sliced(from, m_cellEnds.at(index) - from));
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

void SheetTable::appendRow(const QStringList &cells, int rowNumber)
{
    for (const QString &c : cells) {
        m_text += c.toUtf8();
        m_cellEnds.append(m_text.size());
    }
    m_rowEnds.append(m_cellEnds.size());
    m_rowNumbers.append(rowNumber);
}

void SheetTable::appendRow(QByteArrayView bytes, const QList<qsizetype> &ends, int rowNumber)
{
    const qsizetype base = m_text.size();
    m_text.append(bytes);
    for (const qsizetype end : ends)
        m_cellEnds.append(base + end);
    m_rowEnds.append(m_cellEnds.size());
    m_rowNumbers.append(rowNumber);
}

std::optional<Money> ParseSheetNumber(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^([+-]?)(\\d{0,15})(?:\\.(\\d*))?$"));
    const QString t = text.trimmed();
    if (t.isEmpty())
        return Money();
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return std::nullopt;
    const QString fraction = m.captured(3);
    qint64 cents = m.captured(2).toLongLong() * 100 + (fraction + QStringLiteral("00")).left(2).toLongLong();
    if (fraction.size() > 2 && fraction.at(2) >= QLatin1Char('5'))
        ++cents; // the rest is at least half a cent
    return Money::fromCents(m.captured(1) == QLatin1String("-") ? -cents : cents);
}

QString NothingImported(int sheetRow, const QString &column, const QString &why)
{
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
    if (width > 0 && value.size() > width)
        fail(NothingImported(sheetRow(), column, QStringLiteral("is longer than %1 characters.").arg(width)));
    return value;
}

Money SheetRowReader::number(const QString &column, qint64 largestCents, EmptyNumber empty)
{
    const QString value = text(column);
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
