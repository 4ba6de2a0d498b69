/*
 * Checks the settings file reader and writer against real files in a temporary folder. Typed keys
 * carry their own default, which a read returns when the file or entry is missing; reads and
 * writes go to the disk each time, so nothing is remembered between calls. Writes change or add
 * one line and leave the other bytes alone. The last tests cover paths that cannot be read or are
 * no regular file, where reads still give defaults but writes must fail and leave what is there
 * untouched.
 */
#include "core/Errors.h"
#include "core/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay declared after dir, since members are initialised in order of declaration. The
    // file itself does not exist until a test puts or writes it.
    QString path = dir.filePath(QStringLiteral("vorpellPOS.ini"));

    // Replaces the whole file. It is opened without text translation, so \r\n and broken bytes
    // reach the disk exactly as given, and it is closed on return, before an IniFile reads it.
    void put(const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Returns empty bytes for a file that cannot be opened as well as for an empty one.
    QByteArray contents() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(IniFileTest, MissingFileGivesEveryDefault)
{
    const IniFile ini(path);
    EXPECT_EQ(ini.readFloat(Keys::Vat), 14.0);
    EXPECT_TRUE(ini.readBool(Keys::Barcodetype));
    EXPECT_FALSE(ini.readBool(Keys::NegQty));
    EXPECT_EQ(ini.readString(Keys::LoginDataBase), QStringLiteral("vorpell"));
    EXPECT_EQ(ini.readString(Keys::InvoiceItems), QStringLiteral("Standard"));
    EXPECT_EQ(ini.readString(Keys::Comport), QStringLiteral("0"));
    EXPECT_EQ(ini.readInteger(Keys::A4InvLineCount), 27);
    EXPECT_EQ(ini.readInteger(Keys::FooterFontSize), 10);
    EXPECT_DOUBLE_EQ(ini.readFloat(Keys::A4InvBottomStart), 8.5);
    // Reading defaults must not create the file.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(IniFileTest, EveryTableDefaultReadsBackFromAMissingFile)
{
    const IniFile ini(path);
    // Walks the key table itself, so a key added there is checked here without a new line.
    for (const SettingKey &k : Keys::All) {
        const QString def = QString::fromLatin1(k.def);
        switch (k.type) {
        case SettingType::Text: EXPECT_EQ(ini.readString(k), def) << k.key; break;
        case SettingType::Integer: EXPECT_EQ(ini.readInteger(k), def.toInt()) << k.key; break;
        case SettingType::Fraction: EXPECT_DOUBLE_EQ(ini.readFloat(k), def.toDouble()) << k.key; break;
        // For a flag, any default text but "0" counts as true.
        case SettingType::Flag: EXPECT_EQ(ini.readBool(k), def != QLatin1String("0")) << k.key; break;
        }
    }
}

TEST_F(IniFileTest, TwoSpellingsHitOneEntry)
{
    IniFile ini(path);
    ini.writeString(Keys::LoginUserName, QStringLiteral("admin"));   // written "Username"
    ini.writeString(Keys::LoginDataBase, QStringLiteral("shop"));    // written "Database"
    ini.writeString(Keys::LMBatchTypeId, QStringLiteral("7"));       // written "LMBatchTypeID"
    ini.writeString(Keys::LMSalesAccountId, QStringLiteral("1000")); // written "LMSalesAccountID"
    const QByteArray text = contents();
    EXPECT_TRUE(text.contains("Username=admin"));
    EXPECT_TRUE(text.contains("Database=shop"));
    EXPECT_TRUE(text.contains("LMBatchTypeID=7"));
    EXPECT_TRUE(text.contains("LMSalesAccountID=1000"));
    EXPECT_EQ(ini.readString(QStringLiteral("login"), QStringLiteral("UserName"), QString()), QStringLiteral("admin"));
    EXPECT_EQ(ini.readString(Keys::LoginDataBase), QStringLiteral("shop"));
    EXPECT_EQ(ini.readString(QStringLiteral("LMSetup"), QStringLiteral("LMBatchTypeId"), QString()), QStringLiteral("7"));
    EXPECT_EQ(ini.readString(Keys::LMSalesAccountId), QStringLiteral("1000"));
    // writing under the other spelling replaces, never duplicates
    ini.writeString(QStringLiteral("LOGIN"), QStringLiteral("USERNAME"), QStringLiteral("clerk"));
    // The count is case-sensitive, so the replaced line must have kept its lower-case "sername".
    // An appended USERNAME line would show in the next read instead: the first of duplicate keys
    // wins, so it would still give "admin".
    EXPECT_EQ(contents().count("sername="), 1);
    EXPECT_EQ(ini.readString(Keys::LoginUserName), QStringLiteral("clerk"));
}

TEST_F(IniFileTest, FlagReadings)
{
    // Any whole number but 0 is true, and True and False are read as words. Text that is neither,
    // such as "yes" or nothing, gives the default, hence the two "yes" rows with opposite results.
    struct {
        const char *stored;
        bool def;
        bool expected;
    } cases[] = {{"-1", false, true}, {"0", true, false}, {"1", false, true}, {"7", false, true},
                 {"True", false, true}, {"true", false, true}, {"False", true, false},
                 {"yes", true, true}, {"yes", false, false}, {"", true, true}};
    IniFile ini(path);
    for (const auto &c : cases) {
        ini.writeString(QStringLiteral("Settings"), QStringLiteral("Flag"), QString::fromLatin1(c.stored));
        EXPECT_EQ(ini.readBool(QStringLiteral("Settings"), QStringLiteral("Flag"), c.def), c.expected) << c.stored;
    }
    // True is stored as -1, not 1.
    ini.writeBool(Keys::NegQty, true);
    EXPECT_TRUE(contents().contains("NegQty=-1"));
    ini.writeBool(Keys::NegQty, false);
    EXPECT_TRUE(contents().contains("NegQty=0"));
}

TEST_F(IniFileTest, NumbersThatDoNotParse)
{
    // "12x" must not be read as 12, and the blank in "Term= 6" is skipped.
    put("[Settings]\nMinimumMarkup=12x\nVat=abc\nA4InvBottomStart=9.25\n[LayBuySetup]\nDeposit=\nTerm= 6\n");
    const IniFile ini(path);
    EXPECT_EQ(ini.readInteger(Keys::MinimumMarkup), 0);        // whole number: default
    EXPECT_THROW(ini.readFloat(Keys::Vat), ConversionError);   // fraction: conversion error
    EXPECT_DOUBLE_EQ(ini.readFloat(Keys::A4InvBottomStart), 9.25);
    EXPECT_DOUBLE_EQ(ini.readFloat(Keys::LayBuyDeposit), 0.0); // empty: default
    EXPECT_EQ(ini.readInteger(Keys::LayBuyTerm), 6);
}

TEST_F(IniFileTest, ValueIsTheTextAfterTheFirstEquals)
{
    put("[Login]\nPassword=abc==\nIp=a=b\n");
    const IniFile ini(path);
    EXPECT_EQ(ini.readString(Keys::LoginPassword), QStringLiteral("abc=="));
    EXPECT_EQ(ini.readString(Keys::LoginIp), QStringLiteral("a=b"));
}

TEST_F(IniFileTest, EveryReadSeesTheDiskAndEveryWriteGoesThere)
{
    IniFile writer(path);
    // Made before the first write, so a copy of the file taken on construction would make the
    // reads below fail.
    const IniFile reader(path);
    for (const char *text : {"1", "15"}) { // typing "15" into the term writes twice
        writer.writeInteger(Keys::LayBuyTerm, QString::fromLatin1(text).toInt());
        EXPECT_EQ(reader.readInteger(Keys::LayBuyTerm), QString::fromLatin1(text).toInt());
        // The line end in the pattern keeps "Term=15" from passing for "Term=1".
        EXPECT_TRUE(contents().contains(QByteArray("Term=") + text + "\n"));
    }
    put("[LayBuySetup]\nTerm=3\n"); // changed behind the program's back
    EXPECT_EQ(reader.readInteger(Keys::LayBuyTerm), 3);
}

TEST_F(IniFileTest, BadFilesReadSafelyAndWritesKeepOtherLines)
{
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once. The bytes C3 28 are not valid UTF-8, so decoding and encoding the file again would
    // change them.
    const QByteArray junk = QByteArray("\x00\xff\xfe[garbage\x01\n", 14) + "no equals sign here\n"
        "; a comment=not a key\n[Settings]\nVat=15\nVat=16\n\xc3\x28 broken utf8=1\n[Login]\r\nIp=1.2.3.4";
    put(junk);
    IniFile ini(path);
    EXPECT_DOUBLE_EQ(ini.readFloat(Keys::Vat), 15.0); // the first of duplicate keys
    EXPECT_EQ(ini.readString(Keys::LoginIp), QStringLiteral("1.2.3.4"));
    // A line starting with a semicolon is never an entry, even with an equals sign in it.
    EXPECT_EQ(ini.readString(QStringLiteral("Settings"), QStringLiteral("; a comment"), QStringLiteral("d")), QStringLiteral("d"));

    ini.writeString(Keys::LoginIp, QStringLiteral("5.6.7.8")); // last line, no trailing newline
    ini.writeString(Keys::OtherDescr, QStringLiteral("Voucher"));
    ini.writeString(Keys::HQAddress, QStringLiteral("10.1.1.1"));
    const QByteArray after = contents();
    // Holds although a key was added to [Settings]: the new line goes after the last line of its
    // section, just before [Login].
    EXPECT_TRUE(after.startsWith(junk.left(junk.indexOf("[Login]"))));
    EXPECT_TRUE(after.contains("Vat=15\nVat=16\n\xc3\x28 broken utf8=1\nOtherDescr=Voucher\n"));
    EXPECT_TRUE(after.contains("[Login]\r\nIp=5.6.7.8"));
    // The section did not exist, so it is added at the end. The Ip line before it had no line end
    // and must get one first, or the header would run into the address.
    EXPECT_TRUE(after.contains("[BranchSetup]\nHQAddress=10.1.1.1\n"));
    EXPECT_EQ(ini.readString(Keys::OtherDescr), QStringLiteral("Voucher"));
    EXPECT_EQ(ini.readString(Keys::HQAddress), QStringLiteral("10.1.1.1"));
}

TEST_F(IniFileTest, KeepsCommentsOrderingAndLineEndings)
{
    const QByteArray original = "; shop settings\r\n[Settings]\r\nVat=14\r\n\r\n[ComportSection]\r\nComport=COM1\r\n";
    put(original);
    IniFile ini(path);
    ini.writeFloat(Keys::Vat, 15.5);
    ini.writeString(Keys::Printer, QStringLiteral("EPSON"));
    // The added Printer line takes the \r\n used by the file, and the blank line between the
    // sections stays.
    EXPECT_EQ(contents(), QByteArray("; shop settings\r\n[Settings]\r\nVat=15.5\r\n\r\n[ComportSection]\r\n"
                                     "Comport=COM1\r\nPrinter=EPSON\r\n"));
}

TEST_F(IniFileTest, AValueCannotStartANewLine)
{
    IniFile ini(path);
    // Written as it stands, this value would add a [Login] section with a password, which later
    // reads would take for real settings.
    ini.writeString(Keys::OtherDescr, QStringLiteral("x\n[Login]\nPassword=evil"));
    EXPECT_FALSE(ini.hasSection(QStringLiteral("Login")));
    EXPECT_EQ(ini.readString(Keys::LoginPassword), QString());
}

TEST_F(IniFileTest, UnreadableFileGivesDefaultsAndUnwritableFails)
{
    QDir(dir.path()).mkdir(QStringLiteral("vorpellPOS.ini")); // a folder where the file should be
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger(Keys::A4InvLineCount), 27);
    EXPECT_THROW(ini.writeInteger(Keys::A4InvLineCount, 30), FileError);
}

} // namespace

namespace {

// An unreadable settings file must never be replaced by the one key written: the
// write is refused and the file stays as it was. Run as root, the attempt is made
// by a child process that has given up root (root reads any file).
TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverWritten)
{
    put("[Invoice]\nInvNo=1500\n[Login]\nUsername=admin\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    // Lets the child's other user create and rename files in the folder. A write that swapped in a
    // new file could then succeed, so the refusal has to come from IniFile.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const auto attempt = [this]() -> int { // 0: refused with the message, 1: taken, 2: another error
        IniFile ini(path);
        // The file holds 1500, so 0 shows that the read really was barred and gave the default.
        if (ini.readInteger(Keys::InvNo) != 0)
            return 1;
        try {
            ini.writeString(Keys::LoginIp, QStringLiteral("10.0.0.5"));
            return 1;
        } catch (const FileError &e) {
            return e.message().contains(QStringLiteral("cannot be read")) ? 0 : 2;
        }
    };
    if (::geteuid() == 0) {
        // Giving up root cannot be undone, so it is done in a child and the test process keeps its
        // rights.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The groups go first: once the user is no longer root, the group can no longer be
            // changed. Status 3 tells a failed switch from the results of attempt().
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(3);
            ::_exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to compare.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        EXPECT_EQ(attempt(), 0);
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // Needs the mode restored just above; without it an ordinary user would get empty bytes here.
    EXPECT_EQ(contents(), "[Invoice]\nInvNo=1500\n[Login]\nUsername=admin\n");
}

// A folder or a FIFO in the settings file's place: reads give defaults at once
// (a FIFO would block a reader for good), writes are refused at once.
TEST_F(IniFileTest, APathThatIsNoRegularFileIsRefusedAtOnce)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &p : {dir.path(), fifo}) {
        IniFile ini(p);
        EXPECT_EQ(ini.readInteger(Keys::InvNo), 0);
        EXPECT_EQ(ini.readString(Keys::LoginDataBase), QStringLiteral("vorpell"));
        try {
            ini.writeString(Keys::LoginIp, QStringLiteral("10.0.0.5"));
            ADD_FAILURE() << "wrote to " << p.toStdString();
        } catch (const FileError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("is not a regular file"))) << e.message().toStdString();
        }
        // checkUsable reports the bad path without a write. A missing file passes it, as shown
        // below, because the first write creates it.
        EXPECT_THROW(ini.checkUsable(), FileError);
    }
    // The refused write must leave the FIFO in place, not put a regular file there.
    EXPECT_TRUE(QFileInfo(fifo).isFile() == false && QFileInfo(fifo).exists());
    IniFile missing(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_NO_THROW(missing.checkUsable());
}

} // namespace
