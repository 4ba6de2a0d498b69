/*
 * Collects text lines in memory, announces each clear or append through changed(), and writes the
 * whole list out on request.
 */
#include "ExtractList.h"

#include "Errors.h"

#include <QSaveFile>

void ExtractList::clear()
{
    m_lines.clear();
    Q_EMIT changed();
}

void ExtractList::append(const QString &line)
{
    m_lines << line;
    Q_EMIT changed();
}

void ExtractList::post(const QString *line)
{
    if (line)
        append(*line);
}

void ExtractList::saveTo(const QString &path) const
{
    // QSaveFile writes to a temporary file and replaces the target only at commit(), so an earlier
    // file survives a failed save. It also remembers write errors, which makes commit() return
    // false.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, f.errorString()));
    for (const QString &l : m_lines)
        f.write(l.toUtf8() + '\n');
    if (!f.commit())
        throw FileError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, f.errorString()));
}

FileChoice ExtractList::SaveChoice(const QString &fileName)
{
    FileChoice c;
    c.title = QStringLiteral("Csv Extraction");
    c.filter = QStringLiteral("Csv Files (*.csv);;All Files (*)");
    c.defaultSuffix = QStringLiteral("csv");
    c.fileName = fileName;
    c.confirmOverwrite = true;
    return c;
}
