// The book builder and its command lmbooks.

#include "LedgerFixture.h"

#include "core/Errors.h"
#include "ledger/tools/LedgerBooks.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

TEST(LedgerBooks, LmbooksWritesEveryTableOnceAndRefusesToOverwrite)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("books"));
    QProcess first;
    first.start(QStringLiteral(LMBOOKS), {QStringLiteral("create"), folder});
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    QStringList expected = LedgerBooks::Files();
    QStringList present = QDir(folder).entryList(QDir::Files);
    expected.sort();
    present.sort();
    EXPECT_EQ(present, expected);
    for (const QString &f : present) {
        if (!f.endsWith(QLatin1String(".XG0"))) {
            const PxTable t = ReadWithPxlib(QDir(folder).filePath(f));
            EXPECT_TRUE(t.error.isEmpty()) << f.toStdString() << ": " << t.error.toStdString();
        }
    }
    const QByteArray accounts = FileBytes(QDir(folder).filePath(QStringLiteral("Account.DB")));

    QProcess second;
    second.start(QStringLiteral(LMBOOKS), {QStringLiteral("create"), folder});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(second.readAllStandardError()).contains(QLatin1String("nothing was written")));
    EXPECT_EQ(FileBytes(QDir(folder).filePath(QStringLiteral("Account.DB"))), accounts);

    QProcess usage;
    usage.start(QStringLiteral(LMBOOKS), {QStringLiteral("make"), folder});
    ASSERT_TRUE(usage.waitForFinished(60000));
    EXPECT_EQ(usage.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(usage.readAllStandardError()).trimmed(), QStringLiteral("usage: lmbooks create FOLDER"));
}

TEST(LedgerBooks, AFolderHoldingOneOfTheTablesIsLeftAsItWas)
{
    QTemporaryDir folder;
    WriteFileBytes(folder.filePath(QStringLiteral("TAX.DB")), QByteArray("Ledmoor's own tax table"));
    try {
        CreateLedgerBooks(folder.path(), 2024);
        ADD_FAILURE();
    } catch (const FileError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("\"%1\" already holds the table \"TAX.DB\"; nothing was written.").arg(folder.path()));
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("TAX.DB")});
    EXPECT_EQ(FileBytes(folder.filePath(QStringLiteral("TAX.DB"))), QByteArray("Ledmoor's own tax table"));
}
