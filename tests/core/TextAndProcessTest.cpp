/*
 * Covers small helpers that strip blanks from text, run a program and wait for its exit code, find
 * the temporary folder and report the program's version. The process tests start real system
 * programs and judge them by exit code or by the files they leave.
 */
#include "core/FileVersion.h"
#include "core/RunAndWait.h"
#include "core/TextUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Spaces and line breaks go, also from the middle of the text, but a tab stays.
TEST(StripBlanks, RemovesBlanksAndLineBreaksOnly)
{
    EXPECT_EQ(StripBlanks(QStringLiteral(" 12 34\r\n")), QStringLiteral("1234"));
    EXPECT_EQ(StripBlanks(QStringLiteral("a\tb")), QStringLiteral("a\tb"));
    EXPECT_EQ(StripBlanks(QString()), QString());
}

TEST(RunAndWait, ExitCodeOfTheProgram)
{
    EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")}), 7);
    EXPECT_EQ(RunAndWait(QStringLiteral("/bin/true"), {}), 0);
}

// -1 stands for a program that could not be started. The time limit shows that the call does not
// sit waiting for a process that never began.
TEST(RunAndWait, MissingProgramGivesMinusOneAtOnce)
{
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(RunAndWait(QStringLiteral("/nonexistent/program"), {QStringLiteral("x")}), -1);
    EXPECT_LT(t.elapsed(), 5000);
}

// Through a shell, the semicolon would end the echo command and run touch as a second one.
TEST(RunAndWait, ArgumentsAreNotInterpretedByAShell)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    // Would create the marker if anything passed the text through a shell.
    const int rc = RunAndWait(QStringLiteral("/bin/echo"), {QStringLiteral("x; touch ") + marker});
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(QFile::exists(marker));
}

// The third argument names a file to use as standard input. sh without arguments reads its
// commands from there, so the exit code 3 proves the file arrived.
TEST(RunAndWait, FeedsAFileOnStandardInput)
{
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("in.txt")));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write("exit 3\n");
    in.close();
    EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sh"), {}, in.fileName()), 3);
}

TEST(TempFolder, EndsWithSeparatorAndExists)
{
    const QString t = TempFolder();
    // Callers can append a file name directly.
    EXPECT_TRUE(t.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QDir(t).exists());
}

// Only the running program's own file combined with the name FileVersion gives a text; another
// name, another program or a missing file gives an empty one.
TEST(FileVersionText, CompiledVersionForOwnFileOnly)
{
    const QString self = QCoreApplication::applicationFilePath();
    EXPECT_EQ(FileVersionText(self, QStringLiteral("FileVersion")), ProgramVersion());
    EXPECT_FALSE(ProgramVersion().isEmpty());
    EXPECT_EQ(FileVersionText(self, QStringLiteral("CompanyName")), QString());
    EXPECT_EQ(FileVersionText(QStringLiteral("/bin/sh"), QStringLiteral("FileVersion")), QString());
    EXPECT_EQ(FileVersionText(QStringLiteral("/no/such/file"), QStringLiteral("FileVersion")), QString());
}

} // namespace
