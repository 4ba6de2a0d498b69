#include "RunAndWait.h"

#include <QDir>
#include <QProcess>

int RunAndWait(const QString &program, const QStringList &arguments, const QString &stdinFile,
               QString *errorOutput)
{
    QProcess process;
    process.setProcessChannelMode(errorOutput ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
    if (!stdinFile.isEmpty())
        process.setStandardInputFile(stdinFile);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return -1;
    process.waitForFinished(-1);
    if (errorOutput)
        *errorOutput = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QString TempFolder()
{
    return QDir::tempPath() + QLatin1Char('/');
}
