#include "Devices.h"

#include "core/IniFile.h"

#include <QFile>
#include <QSerialPort>

#include <algorithm>

namespace {

const QString kComPortDevices = QStringLiteral("ComPortDevices");

bool isNotSet(const QString &name)
{
    return name.isEmpty() || name == DeviceNames::NotSet;
}

QString portLabel(const QString &portName, const QString &device)
{
    return portName == device ? QStringLiteral("\"%1\"").arg(portName)
                              : QStringLiteral("\"%1\" (%2)").arg(portName, device);
}

void writeSerial(const QString &portName, const QString &device, const QByteArray &bytes)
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
        // 9600 baud moves about a byte a millisecond; allow twice that and a margin.
        const int timeout = 5000 + 2 * static_cast<int>(std::min<qsizetype>(bytes.size(), 1'000'000));
        if (port.write(bytes) != bytes.size())
            throw DeviceError(QStringLiteral("Cannot write to port %1. %2").arg(portLabel(portName, device), port.errorString()));
        while (port.bytesToWrite() > 0) {
            if (!port.waitForBytesWritten(timeout))
                throw DeviceError(QStringLiteral("Cannot write to port %1. %2")
                                      .arg(portLabel(portName, device),
                                           port.error() == QSerialPort::TimeoutError ? QStringLiteral("The port did not take the data in time.")
                                                                                     : port.errorString()));
        }
    }
    port.close();
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw DeviceError(QStringLiteral("Cannot open \"%1\" for writing. %2").arg(name, file.errorString()));
    if (file.write(bytes) != bytes.size())
        throw DeviceError(QStringLiteral("Cannot write to \"%1\". %2").arg(name, file.errorString()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw DeviceError(QStringLiteral("Cannot write to \"%1\". %2").arg(name, file.errorString()));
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

void WriteToPort(const IniFile &settings, const QString &portName, const QByteArray &bytes)
{
    if (IsSerialPortName(portName))
        writeSerial(portName, SerialDevicePath(settings, portName), bytes);
    else
        writeFile(portName, bytes);
}

void KickDrawer(const IniFile &settings)
{
    const DrawerOutput out = drawerOutput(settings);
    if (out.port.isEmpty())
        return;
    if (settings.readString(Keys::Printer) == DeviceNames::SerialDrawer)
        writeSerial(out.port, SerialDevicePath(settings, out.port), out.bytes);
    else
        WriteToPort(settings, out.port, out.bytes);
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
