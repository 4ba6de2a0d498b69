#pragma once
#include <QIcon>
#include <QString>

// The launcher strip's icons, drawn in code so the program needs no image files.
QIcon LauncherIcon(const QString &caption);
