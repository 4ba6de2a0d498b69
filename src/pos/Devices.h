#pragma once
// The till's devices: the receipt port (a serial port or a printer device or file)
// and the cash drawer, as set in the settings file's ComportSection.
//
// Serial ports are named "COM1".."COM20" in the settings, as on the tills the
// settings came from. A name maps to a device path through the section
// ComPortDevices (key "COM2" = "/dev/ttyUSB0"); without an entry COMn is
// /dev/ttyS(n-1). Ports run at 9600 baud, 8 data bits, no parity, 1 stop bit, no
// flow control, DTR and RTS off, and are opened for each use and closed after it.

#include "core/Errors.h"

#include <QByteArray>
#include <QString>

class IniFile;

// A port or device that could not be opened or written; the text names the port,
// its device and the system's reason.
class DeviceError : public FileError {
public:
    using FileError::FileError;
};

namespace DeviceNames {
inline const QString DriverReceipt = QStringLiteral("Driver Receipt");
inline const QString DriverA4 = QStringLiteral("Driver A4");
inline const QString Epson = QStringLiteral("EPSON");
inline const QString SerialDrawer = QStringLiteral("Serial Drawer");
inline const QString NotSet = QStringLiteral("0");
} // namespace DeviceNames

// ESC "p", pin 0, on 25, off 250: an EPSON receipt printer opens its drawer.
QByteArray EpsonDrawerCommand();
// The byte a drawer on a serial port of its own opens on.
QByteArray SerialDrawerCommand();

// True when the name is a serial port name (its first three characters are "COM").
bool IsSerialPortName(const QString &portName);
// True when Comport sends receipts through the printer driver ("Driver Receipt", "Driver A4").
bool IsDriverOutput(const QString &comport);
// The device path of a serial port name. A name that is not "COM" + a number is
// taken as a device path itself. Raises DeviceError for "COM" without a number.
QString SerialDevicePath(const IniFile &settings, const QString &portName);

// How long a port or device may take to accept what is written (10 seconds;
// tests shorten it). Writes run on a thread of their own meanwhile, so the window
// stays responsive; a device that takes nothing in that time raises DeviceError
// "The receipt printer does not answer" (or "The cash drawer does not answer" for
// a drawer on a port of its own), followed by a line naming the port.
int DeviceTimeoutMs();
void SetDeviceTimeoutMs(int milliseconds);

// Writes the bytes to the named port: a serial port for a "COM" name, otherwise the
// file or device of that name opened for writing (created or emptied). Raises DeviceError.
void WriteToPort(const IniFile &settings, const QString &portName, const QByteArray &bytes);

// Opens the cash drawer as the settings say: the EPSON command on the receipt port,
// or 0x07 on the serial drawer's own port (SerialCom). A receipt port that is not
// set ("0") or goes through the printer driver gets nothing. Raises DeviceError.
void KickDrawer(const IniFile &settings);

// A printed receipt on the receipt port: the drawer opens first, then the receipt
// text follows. When the drawer hangs on the receipt printer both go out in one
// opening of the port, drawer bytes first. Raises DeviceError (also when no
// receipt port is set).
void SendReceipt(const IniFile &settings, const QByteArray &receipt);
