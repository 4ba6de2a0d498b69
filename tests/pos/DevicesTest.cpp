// The receipt port and the cash drawer, read back from socat's pseudo-terminal
// pairs (serial ports) and from plain files.
#include "PtyPair.h"

#include "core/IniFile.h"
#include "pos/Devices.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The length is given because the third byte is zero: without it the array would end there and
// hold two bytes instead of five.
const QByteArray kEpson("\x1B\x70\x00\x19\xFA", 5);
const QByteArray kBell("\x07", 1);
const QByteArray kReceipt("SHOP\r\nTotal: R 9.00\r\n\r\n");

// Bytes as "1b 70 00", so a failure shows them readably.
std::string hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

// A file that cannot be opened gives a marker text, so a failure tells it apart from an empty
// file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Two pseudo-terminal pairs stand for COM2 and COM3: SetUp maps the names to the write ends in the
// settings. A test then sets the ports with devices(), calls KickDrawer or SendReceipt, and takes
// what arrived from the pairs. The folder is declared first because the settings file and both
// pairs are built from its path.
class DevicesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    IniFile ini{dir.filePath(QStringLiteral("vorpellPOS.ini"))};
    PtyPair com2{dir.path(), QStringLiteral("com2")};
    PtyPair com3{dir.path(), QStringLiteral("com3")};

    void SetUp() override
    {
        // A fatal check here keeps the test body from running without working ports.
        ASSERT_TRUE(com2.ready() && com3.ready());
        ini.writeString(QStringLiteral("ComPortDevices"), QStringLiteral("COM2"), com2.writeEnd());
        ini.writeString(QStringLiteral("ComPortDevices"), QStringLiteral("COM3"), com3.writeEnd());
    }
    // All three settings are written on each call, so a case in a table inherits nothing from the
    // one before it.
    void devices(const QString &comport, const QString &printer, const QString &serialCom = QStringLiteral("0"))
    {
        ini.writeString(Keys::Comport, comport);
        ini.writeString(Keys::Printer, printer);
        ini.writeString(Keys::SerialCom, serialCom);
    }
};

TEST(SerialDevicePathTest, ComNamesMapToDevicesUnlessTheSettingsSayOtherwise)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("vorpellPOS.ini")));
    // The entry is written in lower case and looked up as COM4, which is what the fourth case
    // relies on.
    ini.writeString(QStringLiteral("ComPortDevices"), QStringLiteral("com4"), QStringLiteral("/dev/ttyUSB0"));
    // Without an entry, the device number is one less than the COM number, so COM20 becomes
    // ttyS19.
    struct Case { const char *name; const char *path; } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"COM20", "/dev/ttyS19"},
        {"COM4", "/dev/ttyUSB0"},      // the section matches without regard to case
        {"/dev/ttyACM0", "/dev/ttyACM0"}, // a device path stands for itself
    };
    for (const Case &c : cases)
        EXPECT_EQ(SerialDevicePath(ini, QString::fromLatin1(c.name)), QString::fromLatin1(c.path)) << c.name;
    // COMX has neither an entry nor a number to count from, so it is an error instead of a guessed
    // path.
    EXPECT_THROW(SerialDevicePath(ini, QStringLiteral("COMX")), DeviceError);
}

TEST_F(DevicesTest, DrawerCommandGoesWhereTheSettingsSay)
{
    struct Case {
        const char *comport;
        const char *printer;
        const char *serialCom;
        QByteArray atCom2;
        QByteArray atCom3;
    } cases[] = {
        {"COM2", "EPSON", "0", kEpson, {}},
        {"COM2", "Serial Drawer", "COM3", {}, kBell},
        {"COM2", "Star", "0", {}, {}},                       // no drawer command for other printers
        {"Driver A4", "EPSON", "0", {}, {}},                 // the driver owns the printer: nothing at all
        {"Driver Receipt", "Serial Drawer", "COM3", {}, kBell},
        {"0", "EPSON", "0", {}, {}},                         // no receipt port set up
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.comport) + " / " + c.printer);
        devices(QString::fromLatin1(c.comport), QString::fromLatin1(c.printer), QString::fromLatin1(c.serialCom));
        KickDrawer(ini);
        // Both ports are read in each case, also the one that should stay silent, so a command
        // sent to the wrong port fails here.
        EXPECT_EQ(hex(com2.take(c.atCom2.isEmpty() ? 600 : 3000)), hex(c.atCom2));
        EXPECT_EQ(hex(com3.take(c.atCom3.isEmpty() ? 600 : 3000)), hex(c.atCom3));
    }
    // The default settings make no file called "0" (or "Driver A4") in the working folder.
    EXPECT_FALSE(QFile::exists(QStringLiteral("0")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("Driver A4")));
}

// The expected bytes are joined in order: on a shared port the drawer command stands before the
// receipt, while a separate drawer port gets its own byte and the receipt port gets the receipt
// alone.
TEST_F(DevicesTest, ReceiptFollowsTheDrawerCommand)
{
    // A plain path as the receipt port makes the output land in an ordinary file.
    const QString file = dir.filePath(QStringLiteral("lpt1"));
    struct Case {
        QString comport;
        const char *printer;
        const char *serialCom;
        QByteArray atCom2;
        QByteArray atCom3;
        QByteArray inFile;
    } cases[] = {
        {QStringLiteral("COM2"), "EPSON", "0", kEpson + kReceipt, {}, {}},
        {QStringLiteral("COM2"), "Serial Drawer", "COM3", kReceipt, kBell, {}},
        {file, "EPSON", "0", {}, {}, kEpson + kReceipt},
        {file, "Serial Drawer", "COM3", {}, kBell, kReceipt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comport.toStdString() + " / " + c.printer);
        // Two cases write to this file, so bytes left by the first must not be there to satisfy
        // the second.
        QFile::remove(file);
        devices(c.comport, QString::fromLatin1(c.printer), QString::fromLatin1(c.serialCom));
        SendReceipt(ini, kReceipt);
        EXPECT_EQ(hex(com2.take(c.atCom2.isEmpty() ? 600 : 3000)), hex(c.atCom2));
        EXPECT_EQ(hex(com3.take(c.atCom3.isEmpty() ? 600 : 3000)), hex(c.atCom3));
        if (!c.inFile.isEmpty()) {
            EXPECT_EQ(hex(fileBytes(file)), hex(c.inFile));
        }
    }
    // The drawer alone empties the file and leaves only its command.
    devices(file, QStringLiteral("EPSON"));
    KickDrawer(ini);
    // The last case left the receipt in the file, so finding the five command bytes alone proves
    // that the old content went.
    EXPECT_EQ(hex(fileBytes(file)), hex(kEpson));
}

TEST_F(DevicesTest, UnopenablePortOrDeviceRaisesAnErrorNamingIt)
{
    // COM5 is mapped into a folder that does not exist, so opening it fails whatever ports the
    // machine has.
    ini.writeString(QStringLiteral("ComPortDevices"), QStringLiteral("COM5"), dir.filePath(QStringLiteral("gone/ttyX")));
    const QString badFile = dir.filePath(QStringLiteral("no-such-folder/lpt1"));
    struct Case {
        QString comport;
        const char *printer;
        const char *serialCom;
        // The message has to carry the name from the settings: the mapped path does not contain
        // COM5, so naming just the device would fail.
        QString mustName;
    } cases[] = {
        {QStringLiteral("COM5"), "EPSON", "0", QStringLiteral("COM5")},
        {QStringLiteral("COM2"), "Serial Drawer", "COM5", QStringLiteral("COM5")},
        {badFile, "EPSON", "0", badFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comport.toStdString() + " / " + c.printer);
        devices(c.comport, QString::fromLatin1(c.printer), QString::fromLatin1(c.serialCom));
        // A try block is used instead of EXPECT_THROW because the message is examined as well.
        try {
            KickDrawer(ini);
            ADD_FAILURE() << "no error";
        } catch (const DeviceError &e) {
            EXPECT_TRUE(e.message().contains(c.mustName)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("No such file or directory"))) << e.message().toStdString();
        }
    }
    // Star has no drawer command, so here the error must come from sending the receipt itself.
    devices(QStringLiteral("COM5"), QStringLiteral("Star"));
    EXPECT_THROW(SendReceipt(ini, kReceipt), FileError);
    devices(QStringLiteral("0"), QStringLiteral("EPSON"));
    // KickDrawer accepts the same port setting in silence, as the drawer table above shows; a
    // receipt that cannot be printed must be reported.
    EXPECT_THROW(SendReceipt(ini, kReceipt), DeviceError); // asked to print with no port set up
}

} // namespace
