#pragma once
// Starting an outside program and waiting for it. Arguments go to the program as
// a list, never through a shell, so no text in them can start anything else.

#include <QString>
#include <QStringList>

// The program's exit code; -1 when it could not be started or did not end normally.
// With stdinFile set, the program reads that file on its standard input; with
// errorOutput set, what it writes on standard error is kept there.
int RunAndWait(const QString &program, const QStringList &arguments,
               const QString &stdinFile = QString(), QString *errorOutput = nullptr);

// The system's temporary folder with its trailing separator.
QString TempFolder();
