/*
 * Writes connection parameters as one line of keyword=value pairs and reads such a line back.
 * Quoting and parsing have to agree: what quoteValue wraps and doubles, the parser unwraps, so the
 * values survive the round trip.
 */
#include "ConnectionString.h"

namespace {

// For example a;b becomes {a;b} and a}b becomes {a}}b}. An equals sign needs no braces, as the
// parser ends a plain value only at a semicolon.
QString quoteValue(const QString &v)
{
    const bool needsBraces = v.contains(QLatin1Char(';')) || v.contains(QLatin1Char('{'))
        || v.contains(QLatin1Char('}')) || v.trimmed() != v;
    if (!needsBraces)
        return v;
    QString q = v;
    q.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return QLatin1Char('{') + q + QLatin1Char('}');
}

} // namespace

ConnectionParams BuildConnectionParams(const QString &server, const QString &database,
                                       const QString &uid, const QString &pwd)
{
    ConnectionParams p;
    p.server = server;
    p.database = database;
    p.uid = uid;
    p.pwd = pwd;
    return p;
}

QString BuildConnectionString(const ConnectionParams &p)
{
    // One arg call with all the values fills the places in a single pass, so a value that itself
    // contains %1 is left as it is; chained calls would replace it.
    return QStringLiteral("Driver={mySQL ODBC 3.51 Driver};Server=%1;Port=%2;Option=4;Database=%3;Uid=%4;Pwd=%5")
        .arg(quoteValue(p.server), QString::number(p.port), quoteValue(p.database),
             quoteValue(p.uid), quoteValue(p.pwd));
}

ConnectionParams ParseConnectionString(const QString &text)
{
    ConnectionParams p;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString key = text.mid(i, eq - i).trimmed();
        QString value;
        i = eq + 1;
        if (i < n && text[i] == QLatin1Char('{')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('}')) {
                    // A doubled brace is one literal brace and a single one ends the value, so
                    // semicolons before that belong to the value. Without a closing brace the
                    // value runs to the end of the text.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Whatever stands between the closing brace and the next semicolon is skipped.
            const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
            i = semi < 0 ? n : semi + 1;
        } else {
            const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
            value = text.mid(i, semi < 0 ? -1 : semi - i);
            i = semi < 0 ? n : semi + 1;
        }
        // A repeated keyword overwrites the earlier value, and one that does not occur keeps its
        // default, such as port 3306. A port that is not a number becomes 0.
        if (key.compare(QLatin1String("Server"), Qt::CaseInsensitive) == 0)
            p.server = value;
        else if (key.compare(QLatin1String("Port"), Qt::CaseInsensitive) == 0)
            p.port = value.toInt();
        else if (key.compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0)
            p.database = value;
        else if (key.compare(QLatin1String("Uid"), Qt::CaseInsensitive) == 0)
            p.uid = value;
        else if (key.compare(QLatin1String("Pwd"), Qt::CaseInsensitive) == 0)
            p.pwd = value;
    }
    return p;
}
