#include "SheetTable.h"

#include <QRegularExpression>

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
    const QString value = m_table.rows.at(m_row).at(c);
    if (width > 0 && value.size() > width)
        fail(NothingImported(sheetRow(), column, QStringLiteral("is longer than %1 characters.").arg(width)));
    return value;
}

Money SheetRowReader::number(const QString &column, qint64 largestCents)
{
    const QString value = text(column);
    if (m_refusal)
        return {};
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
