#include "ErrorLog.h"

#include <QCoreApplication>

#include <cstdio>
#include <syslog.h>

void LogError(const QString &context, const QString &text)
{
    const QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
    // One line each, whatever the text holds: a line break could fake another entry.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QByteArray line = QStringLiteral("error (%1): %2").arg(context, flat).toLocal8Bit();
    std::fprintf(stderr, "%s: %s\n", program.constData(), line.constData());
    std::fflush(stderr);
    ::openlog(program.constData(), LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "%s", line.constData());
    ::closelog();
}
