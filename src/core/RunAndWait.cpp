/*
 * Runs a program to its end, blocking the caller without a time limit. Piped content is written in
 * full before the program starts, and the read end is then passed on by its descriptor number.
 * ContentPipe owns that end and closes it on every way out.
 */
#include "RunAndWait.h"

#include <QDir>
#include <QProcess>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The read end of a pipe already holding the whole content, closed in this process
// once the program has started (the program keeps its own copy).
class ContentPipe {
public:
    explicit ContentPipe(const QByteArray &content)
    {
        int fds[2];
        // Nobody reads yet while this write runs, so the content must fit the pipe's buffer or the
        // write would block forever. Larger content leaves fd() at -1, and RunAndWait returns -1
        // without starting anything.
        if (content.size() > 60000 || ::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const bool written = ::write(fds[1], content.constData(), static_cast<size_t>(content.size())) == content.size();
        ::close(fds[1]);
        if (written)
            m_read = fds[0];
        else
            ::close(fds[0]);
    }
    ~ContentPipe() { close(); }
    ContentPipe(const ContentPipe &) = delete;
    ContentPipe &operator=(const ContentPipe &) = delete;
    int fd() const { return m_read; }
    void close()
    {
        if (m_read >= 0)
            ::close(m_read);
        m_read = -1;
    }

private:
    int m_read = -1;
};

} // namespace

int RunAndWait(const QString &program, const QStringList &arguments, const QString &stdinFile,
               QString *errorOutput, const PipedFile *piped)
{
    QProcess process;
    // Standard error is captured only when the caller wants it; otherwise both outputs pass
    // through to this process's own.
    process.setProcessChannelMode(errorOutput ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
    if (!stdinFile.isEmpty())
        process.setStandardInputFile(stdinFile);
    QStringList args = arguments;
    std::unique_ptr<ContentPipe> pipe;
    if (piped) {
        pipe = std::make_unique<ContentPipe>(piped->content);
        if (pipe->fd() < 0)
            return -1;
        // The modifier runs in the child before the program is loaded, so clearing close-on-exec
        // there leaves this process's descriptor as it was. Descriptor 7 gives the argument
        // "/dev/fd/7" after the prefix.
        const int fd = pipe->fd();
        // Only the program inherits the read end (it is close-on-exec elsewhere).
        process.setChildProcessModifier([fd] { ::fcntl(fd, F_SETFD, 0); });
        args.prepend(piped->optionPrefix + QStringLiteral("/dev/fd/%1").arg(fd));
    }
    process.start(program, args);
    const bool started = process.waitForStarted(-1);
    if (pipe)
        pipe->close();
    if (!started)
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
