// Waiting for other holders of a ledger table: a writer that keeps the table
// locked is waited for a bounded time only, and Ledmoor's own lock files in the
// folder keep every write of the program out while reads go on.

#include "LedgerFixture.h"

#include "ledger/LedgerError.h"
#include "ledger/LedgerQuery.h"
#include "ledger/LedmoorLockFiles.h"
#include "ledger/ParadoxDatabase.h"
#include "ledger/ParadoxFile.h"
#include "ledger/ParadoxTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

class LocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.addParam(QStringLiteral("path=") + books.path());
        db.open();
    }
    // The program looks for them at most every LedmoorLockRecheckMs.
    void touch(const char *name)
    {
        QFile f(books.file(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("held by the engine");
        f.close();
        QThread::msleep(LedmoorLockRecheckMs + 20);
    }
    void untouch(const char *name)
    {
        QFile::remove(books.file(QLatin1String(name)));
        QThread::msleep(LedmoorLockRecheckMs + 20);
    }
    void appendMessage(int id)
    {
        ParadoxTable t(db, QStringLiteral("tblMessage"), QStringLiteral("message.DB"));
        t.open();
        t.append();
        t.setValue(QStringLiteral("WMessageID"), id);
        t.post();
    }

    TestBooks books;
    ParadoxDatabase db{QStringLiteral("VorpellPOS")};
};

} // namespace

TEST_F(LocksTest, AWriterThatKeepsATableLockedIsWaitedForABoundedTimeThenRefusedClearly)
{
    Helper stalled({QStringLiteral("stall-append"), books.path(), QStringLiteral("message.DB")});
    ASSERT_EQ(stalled.readLine(), QStringLiteral("stalled")); // inside its write, holding the writers' lock

    const QString inUse = QStringLiteral("Table \"message.DB\" is in use: another program or workstation kept it locked for 2 seconds; nothing was done.");
    struct Case {
        const char *what;
        std::function<void()> run;
    };
    LedgerQuery q(db, QStringLiteral("LMQuery"));
    const Case cases[] = {
        {"a plain open", [&] { ParadoxTable(db, QStringLiteral("tblMessage"), QStringLiteral("message.DB")).open(); }},
        {"a select", [&] { q.select(QStringLiteral("message.DB"), {}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer waited;
        waited.start();
        try {
            c.run();
            ADD_FAILURE() << "went through a held lock";
        } catch (const LedgerInUse &e) {
            EXPECT_EQ(e.message(), inUse);
        }
        EXPECT_GE(waited.elapsed(), ParadoxFile::LockWaitMs - 50); // it waited, then gave up within the bound
        EXPECT_LT(waited.elapsed(), ParadoxFile::LockWaitMs + 1500);
    }
    // Other tables are not held.
    EXPECT_NO_THROW(ParadoxTable(db, QStringLiteral("LMBatTypes"), QStringLiteral("BatTypes.DB")).open());

    stalled.kill(); // the kernel lets go of a dead holder's lock at once
    QElapsedTimer again;
    again.start();
    appendMessage(7);
    EXPECT_LT(again.elapsed(), 500);
    EXPECT_EQ(ReadWithPxlib(books.file("message.DB")).value(0, "WMessageID").toInt(), 7);
}

TEST_F(LocksTest, LedmoorsLockFilesKeepEveryWriteOutAndLetReadsThrough)
{
    appendMessage(1);
    struct Case {
        const char *lockFile;
        bool messagesHeld; // a folder lock holds every table; a table's own lock file only that table
    };
    for (const Case c : {Case{"PDOXUSRS.LCK", true}, Case{"paradox.lck", true}, Case{"BatCon.lck", false}}) {
        SCOPED_TRACE(c.lockFile);
        const QByteArray messages = FileBytes(books.file("message.DB"));
        touch(c.lockFile);

        ParadoxTable batCon(db, QStringLiteral("LMBatCon"), QStringLiteral("BatCon.DB"));
        batCon.setExclusive(true);
        try {
            batCon.open();
            ADD_FAILURE() << "opened exclusively";
        } catch (const LedgerInUse &e) {
            EXPECT_EQ(e.message(), LedgerInUse::LedmoorText());
            EXPECT_TRUE(e.detail().contains(QString::fromLatin1(c.lockFile).toUpper())) << e.detail().toStdString();
        }

        ParadoxTable t(db, QStringLiteral("tblMessage"), QStringLiteral("message.DB"));
        t.open(); // reading is not refused
        EXPECT_EQ(t.recordCount(), 1);
        LedgerQuery q(db, QStringLiteral("LMQuery"));
        q.select(QStringLiteral("message.DB"), {QStringLiteral("WMessageID")});
        EXPECT_EQ(q.recordCount(), 1);
        const std::function<void()> writes[] = {
            [&] { t.append(); t.setValue(QStringLiteral("WMessageID"), 2); t.post(); },
            [&] { t.first(); t.edit(); t.setValue(QStringLiteral("BUsed"), true); t.post(); },
            [&] { q.update(QStringLiteral("message.DB"), {{QStringLiteral("BUsed"), true}}, {}); },
            [&] { q.add(QStringLiteral("message.DB"), QStringLiteral("WMessageID"), 1, {}); },
            [&] { q.remove(QStringLiteral("message.DB"), {}); },
        };
        for (const auto &write : writes) {
            try {
                write();
                EXPECT_FALSE(c.messagesHeld) << "wrote beside Ledmoor's folder lock";
            } catch (const LedgerInUse &e) {
                EXPECT_TRUE(c.messagesHeld);
                EXPECT_EQ(e.message(), QStringLiteral("Table were in use go out of Ledmoor"));
            }
            t.cancel();
        }
        if (c.messagesHeld) {
            EXPECT_EQ(FileBytes(books.file("message.DB")), messages);
        }

        // Gone (Ledmoor closed), the program writes again at once.
        t.close();
        untouch(c.lockFile);
        EXPECT_NO_THROW(batCon.open());
        batCon.close();
        q.remove(QStringLiteral("message.DB"), {});
        appendMessage(1);
    }
}
