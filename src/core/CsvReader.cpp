#include "CsvReader.h"

#include "core/Errors.h"

#include <QFile>
#include <QStringDecoder>

namespace {

class CsvParser {
public:
    explicit CsvParser(const QString &text) : m_text(text) {}

    // Every record of the text; throws FileError for an unclosed quote.
    QList<QStringList> records(const ReadProgress &progress)
    {
        QList<QStringList> out;
        const qint64 size = m_text.size();
        while (m_pos < size) {
            const int startLine = m_line;
            QStringList record = readRecord(startLine);
            if (!(record.size() == 1 && record.constFirst().isEmpty() && !m_quotedSeen))
                out.append(record);
            if (progress && out.size() % 2000 == 0)
                progress(m_pos, size);
        }
        return out;
    }

private:
    QStringList readRecord(int startLine)
    {
        QStringList fields;
        QString field;
        m_quotedSeen = false;
        const qint64 size = m_text.size();
        while (m_pos < size) {
            const QChar c = m_text.at(m_pos);
            if (c == QLatin1Char('"') && field.isEmpty() && !m_inField) {
                field = readQuoted(startLine);
                m_quotedSeen = true;
                m_inField = true;
                continue;
            }
            if (c == QLatin1Char(',')) {
                fields << field;
                field.clear();
                m_inField = false;
                ++m_pos;
                continue;
            }
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                ++m_pos;
                if (c == QLatin1Char('\r') && m_pos < size && m_text.at(m_pos) == QLatin1Char('\n'))
                    ++m_pos;
                ++m_line;
                break;
            }
            field += c;
            m_inField = true;
            ++m_pos;
        }
        fields << field;
        m_inField = false;
        return fields;
    }

    // From the opening quote to the closing one; "" stands for one quote.
    QString readQuoted(int startLine)
    {
        QString value;
        ++m_pos; // the opening quote
        const qint64 size = m_text.size();
        while (m_pos < size) {
            const QChar c = m_text.at(m_pos);
            if (c == QLatin1Char('"')) {
                if (m_pos + 1 < size && m_text.at(m_pos + 1) == QLatin1Char('"')) {
                    value += QLatin1Char('"');
                    m_pos += 2;
                    continue;
                }
                ++m_pos; // the closing quote; what follows up to the comma is kept as written
                return value;
            }
            if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && !(m_pos + 1 < size && m_text.at(m_pos + 1) == QLatin1Char('\n'))))
                ++m_line;
            value += c;
            ++m_pos;
        }
        throw FileError(QStringLiteral("A quoted field that begins on line %1 is never closed.").arg(startLine));
    }

    const QString &m_text;
    qint64 m_pos = 0;
    int m_line = 1;
    bool m_inField = false;
    bool m_quotedSeen = false;
};

SheetTable tableOf(QList<QStringList> records)
{
    SheetTable t;
    if (records.isEmpty())
        return t;
    t.columns = records.takeFirst();
    const qsizetype width = t.columns.size();
    t.rows.reserve(records.size());
    for (QStringList &r : records) {
        while (r.size() < width)
            r << QString();
        if (r.size() > width)
            r = r.mid(0, width); // cells beyond the named columns have no name to be read by
        t.rows.append(std::move(r));
    }
    return t;
}

} // namespace

SheetTable ParseCsv(const QString &text)
{
    return tableOf(CsvParser(text).records({}));
}

SheetTable ReadCsvFile(const QString &path, const ReadProgress &progress)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, f.errorString()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    try {
        return tableOf(CsvParser(text).records(progress));
    } catch (const FileError &e) {
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, e.message()));
    }
}
