/*
 * Answers version queries for the running program alone, with the version fixed at build time; any
 * other file or key gets an empty text.
 */
#include "FileVersion.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ProgramVersion()
{
    return QStringLiteral(MOSTREL_VERSION);
}

QString FileVersionText(const QString &filePath, const QString &key)
{
    if (key != QLatin1String("FileVersion") && key != QLatin1String("ProductVersion"))
        return QString();
    if (!QCoreApplication::instance())
        return QString();
    // Canonical paths resolve symbolic links, and are empty for a file that does not exist.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString asked = QFileInfo(filePath).canonicalFilePath();
    return !asked.isEmpty() && asked == self ? ProgramVersion() : QString();
}
