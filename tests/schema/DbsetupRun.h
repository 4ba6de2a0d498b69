#pragma once
// The real dbsetup program run by a test.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The real program, in a working folder of its own, with no display and its secret
// key under a configuration folder of the test's; input goes to its standard input.
ProgramRun RunDbsetup(const QString &workDir, const QStringList &args, const QByteArray &input);
