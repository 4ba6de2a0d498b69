#pragma once
// Starting an outside program and waiting for it. Arguments go to the program as
// a list, never through a shell, so no text in them can start anything else.

#include <QString>
#include <QStringList>

// The program's exit code; -1 when it could not be started or did not end normally.
// With stdinFile set, the program reads that file on its standard input.
int RunAndWait(const QString &program, const QStringList &arguments,
               const QString &stdinFile = QString());

// The system's temporary folder with its trailing separator.
QString TempFolder();
