#pragma once
// The side files of the start folder that printouts read: the shop's heading
// lines ("client.txt"), the footer ("footer.txt") and the logo ("logo.bmp").

#include <QImage>
#include <QString>
#include <QStringList>

// The lines of a text side file ("client.txt", "footer.txt") of the start folder.
// Raises FileError naming the file when it is missing or unreadable.
QStringList ReadSideFile(const QString &startFolder, const QString &fileName);
// "logo.bmp" (or another picture) of the start folder; raises FileError naming it.
QImage ReadSideImage(const QString &startFolder, const QString &fileName);

namespace SideFiles {
inline const QString Client = QStringLiteral("client.txt");
inline const QString Footer = QStringLiteral("footer.txt");
inline const QString Logo = QStringLiteral("logo.bmp");
} // namespace SideFiles
