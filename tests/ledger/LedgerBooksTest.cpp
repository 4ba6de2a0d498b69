// The book builder and its command lmbooks.

#include "LedgerFixture.h"

#include "core/Errors.h"
#include "ledger/tools/LedgerBooks.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

// Checks the book builder both as the command lmbooks, run as a separate process, and through a
// direct call of CreateLedgerBooks. The command is judged by its exit code, its error output and
// the files it leaves, which are read back with pxlib. A run into a fresh folder must write the
// full set of files; a run into a folder that already holds one of the tables must fail and change
// nothing.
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
    // A directory listing and Files() need not agree in order. Once both are sorted, equality
    // rules out missing files as well as extra ones.
    expected.sort();
    present.sort();
    EXPECT_EQ(present, expected);
    for (const QString &f : present) {
        // The .XG0 files are Paradox secondary indexes, not tables, so they are not read as
        // tables.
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
    // trimmed() takes off the line end, which differs between platforms.
    EXPECT_EQ(QString::fromLocal8Bit(usage.readAllStandardError()).trimmed(),
              QStringLiteral("usage: lmbooks create FOLDER [--accounts N (at least 16)] [--periods N]"));
}

// Larger books for measurements: more debtors, each with an actual total for
// period 0 and every period, and more monthly periods.
TEST(LedgerBooks, LmbooksMakesLargerBooksOnRequest)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("big"));
    QProcess p;
    p.start(QStringLiteral(LMBOOKS), {QStringLiteral("create"), folder, QStringLiteral("--accounts"), QStringLiteral("40"),
                                      QStringLiteral("--periods"), QStringLiteral("15")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const PxTable accounts = ReadWithPxlib(QDir(folder).filePath(QStringLiteral("Account.DB")));
    ASSERT_EQ(accounts.numRecords, 40);
    // Rows count from 0, so row 39 is the fortieth account.
    EXPECT_EQ(accounts.value(39, QStringLiteral("SAccountCode")).toString(), QStringLiteral("D00040"));
    EXPECT_EQ(accounts.value(39, QStringLiteral("WAccountTypeID")).toInt(), 1);
    const PxTable periods = ReadWithPxlib(QDir(folder).filePath(QStringLiteral("Periods.DB")));
    ASSERT_EQ(periods.numRecords, 15);
    // Periods are months from January of the current year: row 0 is January, row 12 the next
    // January, row 14 the March after it.
    EXPECT_EQ(periods.value(14, QStringLiteral("DStartDate")).toDate(), QDate(QDate::currentDate().year() + 1, 3, 1));
    const PxTable totals = ReadWithPxlib(QDir(folder).filePath(QStringLiteral("Totals.DB")));
    // 40 accounts are 24 more than the basic 16, and each of these has 16 totals: period 0 and the
    // 15 periods.
    EXPECT_EQ(totals.numRecords, LedgerBooks::AccountCount * LedgerBooks::TotalsPerAccount + 24 * 16);
    const PxTable global = ReadWithPxlib(QDir(folder).filePath(QStringLiteral("Global.DB")));
    // The highest account number is 40, so the next free one is 41.
    EXPECT_EQ(global.value(0, QStringLiteral("WNewAccountID")).toInt(), 41);
    QProcess bad;
    // 3 lies below the minimum of 16 accounts.
    bad.start(QStringLiteral(LMBOOKS), {QStringLiteral("create"), dir.filePath(QStringLiteral("x")), QStringLiteral("--accounts"), QStringLiteral("3")});
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_EQ(bad.exitCode(), 1);
}

TEST(LedgerBooks, AFolderHoldingOneOfTheTablesIsLeftAsItWas)
{
    QTemporaryDir folder;
    // The name differs in case from the builder's Tax.DB and must still count as the same table.
    // The error gives it as found on disk.
    WriteFileBytes(folder.filePath(QStringLiteral("TAX.DB")), QByteArray("Ledmoor's own tax table"));
    try {
        CreateLedgerBooks(folder.path(), 2024);
        ADD_FAILURE();
    } catch (const FileError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("\"%1\" already holds the table \"TAX.DB\"; nothing was written.").arg(folder.path()));
    }
    // The check comes before the first write, so no other table was created either.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("TAX.DB")});
    EXPECT_EQ(FileBytes(folder.filePath(QStringLiteral("TAX.DB"))), QByteArray("Ledmoor's own tax table"));
}
