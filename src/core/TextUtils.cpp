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
    return QString::number(value, 'g', 15);
}

QString CsvQuoted(const QString &value)
{
    QString v = value;
    return QLatin1Char('"') + v.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}
