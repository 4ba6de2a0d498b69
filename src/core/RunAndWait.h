#pragma once
// Starting an outside program and waiting for it. Arguments go to the program as
// a list, never through a shell, so no text in them can start anything else.

#include <QByteArray>
#include <QString>
#include <QStringList>

// A small file handed to the program through an inherited pipe, read by it as
// "/dev/fd/N": its text (a password) never lands on disk, so nothing is left
// behind whichever side dies. The argument optionPrefix + "/dev/fd/N" goes first.
struct PipedFile {
    QString optionPrefix; // e.g. "--defaults-extra-file="
    QByteArray content;   // at most a pipe's buffer (64 KiB)
};

// The program's exit code; -1 when it could not be started or did not end normally.
// With stdinFile set, the program reads that file on its standard input; with
// errorOutput set, what it writes on standard error is kept there.
int RunAndWait(const QString &program, const QStringList &arguments,
               const QString &stdinFile = QString(), QString *errorOutput = nullptr,
               const PipedFile *piped = nullptr);

// The system's temporary folder with its trailing separator.
QString TempFolder();
