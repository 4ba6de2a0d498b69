#include "Devices.h"

#include "core/IniFile.h"
#include "core/OffThread.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const QString kComPortDevices = QStringLiteral("ComPortDevices");
const QString kPrinterSilent = QStringLiteral("The receipt printer does not answer");
const QString kDrawerSilent = QStringLiteral("The cash drawer does not answer");

std::atomic<int> g_deviceTimeoutMs{10000};

bool isNotSet(const QString &name)
{
    return name.isEmpty() || name == DeviceNames::NotSet;
}

QString portLabel(const QString &portName, const QString &device)
{
    return portName == device ? QStringLiteral("\"%1\"").arg(portName)
                              : QStringLiteral("\"%1\" (%2)").arg(portName, device);
}

DeviceError silent(const QString &who, const QString &label)
{
    return DeviceError(QStringLiteral("%1\n%2 took nothing for %3 seconds.")
                           .arg(who, label)
                           .arg((DeviceTimeoutMs() + 999) / 1000));
}

void writeSerial(const QString &who, const QString &portName, const QString &device, const QByteArray &bytes)
{
    QSerialPort port;
    port.setPortName(device);
    if (!port.open(QIODevice::WriteOnly))
        throw DeviceError(QStringLiteral("Cannot open port %1. %2").arg(portLabel(portName, device), port.errorString()));
    const bool configured = port.setBaudRate(QSerialPort::Baud9600) && port.setDataBits(QSerialPort::Data8)
                            && port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop)
                            && port.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured)
        throw DeviceError(QStringLiteral("Cannot set up port %1. %2").arg(portLabel(portName, device), port.errorString()));
    // Adapters and pseudo terminals without modem lines refuse these; the data still goes out.
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.clearError();
    if (!bytes.isEmpty()) {
        // 9600 baud moves about a byte a millisecond: a long slip gets twice that.
        const int timeout = static_cast<int>(std::max<qint64>(DeviceTimeoutMs(), 2 * std::min<qsizetype>(bytes.size(), 1'000'000)));
        if (port.write(bytes) != bytes.size())
            throw DeviceError(QStringLiteral("Cannot write to port %1. %2").arg(portLabel(portName, device), port.errorString()));
        while (port.bytesToWrite() > 0) {
            if (!port.waitForBytesWritten(timeout)) {
                if (port.error() == QSerialPort::TimeoutError)
                    throw silent(who, portLabel(portName, device));
                throw DeviceError(QStringLiteral("Cannot write to port %1. %2").arg(portLabel(portName, device), port.errorString()));
            }
        }
    }
    port.close();
}

// Opens the file or device for writing without ever blocking: a FIFO without a
// reader (a printer not there yet) is tried again until the deadline.
int openForWriting(const QString &who, const QString &name, const QDeadlineTimer &deadline)
{
    const QByteArray path = QFile::encodeName(name);
    for (;;) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != ENXIO)
            throw DeviceError(QStringLiteral("Cannot open \"%1\" for writing. %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        if (deadline.hasExpired())
            throw silent(who, QStringLiteral("\"%1\"").arg(name));
        QThread::msleep(20);
    }
}

// The bytes go out in pieces as the device takes them, never waiting past the deadline.
void writeFile(const QString &who, const QString &name, const QByteArray &bytes)
{
    const QDeadlineTimer deadline(DeviceTimeoutMs());
    const int fd = openForWriting(who, name, deadline);
    qsizetype done = 0;
    try {
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw DeviceError(QStringLiteral("Cannot write to \"%1\". %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
            pollfd p{fd, POLLOUT, 0};
            const qint64 left = deadline.remainingTime();
            if (left == 0 || (::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 1000))) == 0 && deadline.hasExpired()))
                throw silent(who, QStringLiteral("\"%1\"").arg(name));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw DeviceError(QStringLiteral("Cannot write to \"%1\". %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
}

// Writes to a port on a thread of its own, so a device that does not answer never
// freezes the window; the wait is bounded by the device timeout.
void writePort(const QString &who, const IniFile &settings, const QString &portName, const QByteArray &bytes)
{
    if (IsSerialPortName(portName)) {
        const QString device = SerialDevicePath(settings, portName);
        RunOffThread([&] { writeSerial(who, portName, device, bytes); });
    } else {
        RunOffThread([&] { writeFile(who, portName, bytes); });
    }
}

// Where the drawer command goes and what it is; an empty port means no command.
struct DrawerOutput {
    QString port;
    QByteArray bytes;
};

DrawerOutput drawerOutput(const IniFile &settings)
{
    const QString comport = settings.readString(Keys::Comport);
    const QString printer = settings.readString(Keys::Printer);
    if (printer == DeviceNames::SerialDrawer) {
        const QString serialCom = settings.readString(Keys::SerialCom);
        if (isNotSet(serialCom))
            return {};
        return {serialCom, SerialDrawerCommand()};
    }
    // The drawer hangs on the receipt printer: nothing to do without a receipt port of
    // our own (the driver owns the printer, or none is set).
    if (isNotSet(comport) || IsDriverOutput(comport))
        return {};
    // Any other printer kind: the port is still opened (and a file emptied), with no command.
    return {comport, printer == DeviceNames::Epson ? EpsonDrawerCommand() : QByteArray()};
}

} // namespace

QByteArray EpsonDrawerCommand()
{
    return QByteArray("\x1B\x70\x00\x19\xFA", 5);
}

QByteArray SerialDrawerCommand()
{
    return QByteArray("\x07", 1);
}

bool IsSerialPortName(const QString &portName)
{
    return portName.startsWith(QStringLiteral("COM")); // case counts, as in the settings
}

bool IsDriverOutput(const QString &comport)
{
    return comport == DeviceNames::DriverReceipt || comport == DeviceNames::DriverA4;
}

QString SerialDevicePath(const IniFile &settings, const QString &portName)
{
    if (!IsSerialPortName(portName))
        return portName;
    const QString mapped = settings.readString(kComPortDevices, portName, QString()).trimmed();
    if (!mapped.isEmpty())
        return mapped;
    bool ok = false;
    const int n = portName.mid(3).toInt(&ok);
    if (!ok || n < 1 || n > 256)
        throw DeviceError(QStringLiteral("\"%1\" is not a serial port name (COM1 to COM20).").arg(portName));
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

int DeviceTimeoutMs()
{
    return g_deviceTimeoutMs.load();
}

void SetDeviceTimeoutMs(int milliseconds)
{
    g_deviceTimeoutMs.store(milliseconds);
}

void WriteToPort(const IniFile &settings, const QString &portName, const QByteArray &bytes)
{
    writePort(kPrinterSilent, settings, portName, bytes);
}

void KickDrawer(const IniFile &settings)
{
    const DrawerOutput out = drawerOutput(settings);
    if (out.port.isEmpty())
        return;
    if (settings.readString(Keys::Printer) == DeviceNames::SerialDrawer) {
        // The drawer's own port is always a serial port, whatever its name.
        const QString device = SerialDevicePath(settings, out.port);
        RunOffThread([&] { writeSerial(kDrawerSilent, out.port, device, out.bytes); });
    } else {
        writePort(kPrinterSilent, settings, out.port, out.bytes);
    }
}

void SendReceipt(const IniFile &settings, const QByteArray &receipt)
{
    const QString comport = settings.readString(Keys::Comport);
    if (isNotSet(comport) || IsDriverOutput(comport))
        throw DeviceError(QStringLiteral("No receipt port is set up (now \"%1\").").arg(comport));
    const DrawerOutput drawer = drawerOutput(settings);
    if (drawer.port == comport) {
        // One opening: emptying a file twice would lose the drawer command.
        WriteToPort(settings, comport, drawer.bytes + receipt);
        return;
    }
    KickDrawer(settings);
    WriteToPort(settings, comport, receipt);
}
