/*
 * Runs the built dbsetup with its configuration folder inside the working folder, feeds it the
 * input, and returns its exit code and both outputs.
 */
#include "DbsetupRun.h"

#include "support/TestEnv.h"

#include <QProcess>
#include <QProcessEnvironment>

ProgramRun RunDbsetup(const QString &workDir, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), workDir + QStringLiteral("/config"));
    for (const char *v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(v));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(BinaryDir() + QStringLiteral("/src/app/dbsetup"), args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    ProgramRun r;
    // -2 stands for a crash; the empty result above leaves -1 for a program that did not start.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
