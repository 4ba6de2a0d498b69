/*
 * Checks a registry-like store of keys and typed values that is kept in a file. Each test points
 * the LocalMachine root at a fresh file, writes values and reads them back under the same key.
 * Failures arrive as MostrelError with fixed texts, which the tests compare word for word.
 */
#include "core/Errors.h"
#include "core/Registry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override { SetRegistryFile(RegRoot::LocalMachine, dir.filePath(QStringLiteral("reg.ini"))); }
    // The file setting outlives the test object, so it is reset here before the temporary folder
    // goes.
    void TearDown() override { SetRegistryFile(RegRoot::LocalMachine, QString()); }
    const QString key = QStringLiteral("\\Software\\VorpellPOS\\");
};

// A key path names the same key with or without its closing backslash.
TEST_F(RegistryTest, WrittenWithTrailingSeparatorReadWithout)
{
    RegWriteValue(RegRoot::LocalMachine, key, QStringLiteral("LastLogin"), QStringLiteral("anna"), RegString);
    EXPECT_EQ(RegReadValue(RegRoot::LocalMachine, QStringLiteral("\\Software\\VorpellPOS"),
                           QStringLiteral("LastLogin")).toString(), QStringLiteral("anna"));
    // An empty string is a value like any other: reading it back succeeds, unlike reading a name
    // that was never written.
    RegWriteValue(RegRoot::LocalMachine, key, QStringLiteral("LoggedIn"), QString(), RegString);
    EXPECT_EQ(RegReadValue(RegRoot::LocalMachine, key, QStringLiteral("LoggedIn")).toString(), QString());
}

TEST_F(RegistryTest, ValueKinds)
{
    // The number must come back as a number, and %TEMP% comes back as written, not expanded. The
    // third text has an equals sign, a semicolon and a line break, which mean something in an ini
    // file and so must survive being stored.
    RegWriteValue(RegRoot::LocalMachine, key, QStringLiteral("N"), 42, RegInteger);
    RegWriteValue(RegRoot::LocalMachine, key, QStringLiteral("E"), QStringLiteral("%TEMP%"), RegExpandString);
    RegWriteValue(RegRoot::LocalMachine, key, QStringLiteral("B"), QStringLiteral("raw=;\nbytes"), RegBinary);
    EXPECT_EQ(RegReadValue(RegRoot::LocalMachine, key, QStringLiteral("N")), QVariant(42));
    EXPECT_EQ(RegReadValue(RegRoot::LocalMachine, key, QStringLiteral("E")).toString(), QStringLiteral("%TEMP%"));
    EXPECT_EQ(RegReadValue(RegRoot::LocalMachine, key, QStringLiteral("B")).toString(), QStringLiteral("raw=;\nbytes"));
    // RegKeep takes the kind from the value already there, so 43 is stored as an integer like the
    // 42 before it.
    RegWriteValue(RegRoot::LocalMachine, key, QStringLiteral("N"), 43, RegKeep); // kind of the stored value
    EXPECT_EQ(RegReadValue(RegRoot::LocalMachine, key, QStringLiteral("N")), QVariant(43));
}

TEST_F(RegistryTest, FailuresCarryTheSystemTexts)
{
    // Nothing has been written yet, so the key itself is missing. After the write below the key
    // exists and only the value is missing, which gives a different text.
    try {
        RegReadValue(RegRoot::LocalMachine, key, QStringLiteral("LastLogin"));
        FAIL() << "reading a missing key must fail";
    } catch (const MostrelError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The system cannot find the file specified."));
    }
    RegWriteValue(RegRoot::LocalMachine, key, QStringLiteral("A"), QStringLiteral("x"), RegString);
    try {
        RegReadValue(RegRoot::LocalMachine, key, QStringLiteral("Missing"));
        FAIL();
    } catch (const MostrelError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The configuration registry key could not be read."));
    }
    try {
        // Key, name and text are those of the earlier successful write; only the kind differs, so
        // the kind is what gets refused.
        RegWriteValue(RegRoot::LocalMachine, key, QStringLiteral("A"), QStringLiteral("x"), 9);
        FAIL();
    } catch (const MostrelError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The configuration registry key could not be written."));
    }
}

} // namespace
