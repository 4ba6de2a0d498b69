/*
 * Text helpers without shared state; the search for control characters and their replacement both
 * rest on IsControlCharacter, so they agree on what counts as one.
 */
#include "TextUtils.h"

QString StripBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            out += c;
    return out;
}

QString FloatText(double value)
{
    // Fifteen digits hide binary noise: 0.1 + 0.2 gives "0.3". From 1e15 on the text has an
    // exponent.
    return QString::number(value, 'g', 15);
}

QString CsvQuoted(const QString &value)
{
    QString v = value;
    return QLatin1Char('"') + v.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

bool IsControlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

qsizetype FirstControlCharacter(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (IsControlCharacter(text.at(i)))
            return i;
    return -1;
}

QString CharacterCode(QChar c)
{
    // A tab gives "0x09"; longer codes such as 0x2028 keep all their digits.
    return QStringLiteral("0x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString DeviceText(const QString &text)
{
    if (FirstControlCharacter(text) < 0)
        return text;
    QString out = text;
    for (QChar &c : out) {
        if (!IsControlCharacter(c))
            continue;
        const char16_t u = c.unicode();
        const bool spacing = (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
        // One character replaces one, so the length stays: a tab becomes a blank, 0x1B a "?".
        c = spacing ? QLatin1Char(' ') : QLatin1Char('?');
    }
    return out;
}
