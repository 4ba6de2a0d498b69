#include "RunAndWait.h"

#include <QDir>
#include <QProcess>

int RunAndWait(const QString &program, const QStringList &arguments, const QString &stdinFile)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!stdinFile.isEmpty())
        process.setStandardInputFile(stdinFile);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return -1;
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QString TempFolder()
{
    return QDir::tempPath() + QLatin1Char('/');
}
