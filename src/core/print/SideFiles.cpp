/*
 * Reads a whole file from a folder into memory, as text lines or as a picture. A file that cannot
 * be opened or read, or a picture that cannot be decoded, ends in a FileError with the path and
 * Qt's reason.
 */
#include "SideFiles.h"

#include "core/Errors.h"

#include <QFile>
#include <QImageReader>

QStringList ReadSideFile(const QString &startFolder, const QString &fileName)
{
    const QString path = startFolder + QLatin1Char('/') + fileName;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    QString text = QString::fromUtf8(f.readAll());
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, f.errorString()));
    // Otherwise each line of a CRLF file would keep its carriage return; "a\r\nb\r\n" ends up as
    // the two lines "a" and "b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Splitting an empty string would give one empty line, not none.
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1); // a closing line break ends the last line; it opens no empty one
    return text.split(QLatin1Char('\n'));
}

QImage ReadSideImage(const QString &startFolder, const QString &fileName)
{
    const QString path = startFolder + QLatin1Char('/') + fileName;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    QImageReader reader(&f);
    QImage image = reader.read();
    if (image.isNull())
        throw FileError(QStringLiteral("Cannot read the picture \"%1\". %2").arg(path, reader.errorString()));
    return image;
}
