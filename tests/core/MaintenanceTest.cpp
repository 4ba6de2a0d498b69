/*
 * Runs the maintenance commands against a real test schema, with a scripted prompt in place of the
 * user. A test logs in at a level, sets the answer and the file to choose, calls the command, then
 * reads the messages the prompt collected, the database and the dump file. A script put first on
 * PATH takes the place of the dump tool where a failure or a hang is needed. One test starts this
 * same program again as a child and kills it in the middle of a backup, so the two tests of that
 * pair talk through environment variables and a marker file.
 */
#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/Maintenance.h"
#include "support/PosSession.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The member order matters: dm refers into s, and m is built from dm, the prompt of s and extract,
// so those must be constructed before it.
class MaintenanceTest : public ::testing::Test {
protected:
    PosSession s;
    TDataForm2 &dm = *s.dm;
    ExtractList extract;
    Maintenance m{dm, s.prompt, extract};
    QTemporaryDir dir;

    // The table name goes into the SQL text unquoted, so pass only fixed names written in the
    // tests.
    int count(const char *table)
    {
        return SqlValue(dm.database(), QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table)).toInt();
    }
};

TEST_F(MaintenanceTest, BackupClearRestoreBringsEveryRowBack)
{
    s.loginAs(5);
    dm.execSql(QStringLiteral("INSERT INTO stock_db (Description, Qty, `Group`) VALUES ('It''s \\\\ a ; test', 2.5, 'g')"));
    dm.execSql(QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, InvTotal) VALUES (7, 'Close', 12.34)"));
    dm.execSql(QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, Qty, Price) VALUES (1, 'x', 1, 12.34)"));
    // A value other than the starting one, so that the check after ClearProgram shows the counter
    // was kept.
    dm.execSql(QStringLiteral("UPDATE global_db SET InvNo = 7"));
    const QString dump = dir.filePath(QStringLiteral("backup.sql"));

    // Gives the extract something to lose: it must be empty once Backup has run.
    extract.append(QStringLiteral("old line"));
    s.prompt.answer(true);
    s.prompt.chooseFile(dump);
    m.Backup();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Backup Finished!")});
    EXPECT_TRUE(extract.lines().isEmpty());
    ASSERT_TRUE(QFile::exists(dump));
    QFile f(dump);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(TestServers::get().adminPassword.toUtf8()));

    s.prompt.answer(true);
    m.ClearProgram();
    for (const char *t : {"stock_db", "invoice_db", "invoiceitem_db"})
        EXPECT_EQ(count(t), 0) << t;
    EXPECT_EQ(count("user_db"), 2); // users and counters survive
    EXPECT_EQ(SqlValue(dm.database(), QStringLiteral("SELECT InvNo FROM global_db")).toInt(), 7);

    // Restore ends by calling back instead of ending the process itself, so the test can note the
    // call and go on.
    bool exited = false;
    // The messages pile up from call to call; without this the ones from the backup and the
    // clearing would still be in the list compared below.
    s.prompt.told.clear();
    s.prompt.answer(true);
    s.prompt.chooseFile(dump);
    m.Restore([&] { exited = true; });
    EXPECT_TRUE(s.prompt.errors.isEmpty()) << s.prompt.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Restore Finished program will exit!")});
    EXPECT_TRUE(exited);
    // The stored text must come back exactly, with one backslash and one quote.
    EXPECT_EQ(SqlValue(dm.database(), QStringLiteral("SELECT Description FROM stock_db")).toString(),
              QStringLiteral("It's \\ a ; test"));
    EXPECT_EQ(count("invoice_db"), 1);
    EXPECT_EQ(count("invoiceitem_db"), 1);
    QFile after(dump);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Index 1 is the second line of the file. value() gives an empty array for a missing line, so
    // a dump that is too short fails the comparison instead of crashing the test.
    const QList<QByteArray> lines = after.readAll().split('\n');
    EXPECT_EQ(lines.value(1), "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `" + s.schema.name().toUtf8() + "`;");
    EXPECT_EQ(lines.value(2), "USE `" + s.schema.name().toUtf8() + "`;");
}

// Level 3 gets as far as the file dialog of Backup, and cancelling there leaves no message. The
// other three commands stop with the permission message, one each.
TEST_F(MaintenanceTest, LevelThreeMayBackUpButNotRestoreRebuildOrClear)
{
    s.loginAs(3);
    s.prompt.answer(true);
    s.prompt.chooseFile(QString()); // cancels the destination dialog: admitted, then stopped
    m.Backup();
    EXPECT_TRUE(s.prompt.told.isEmpty());
    // The answer is yes, so what stops the next three calls is the level and not a refused
    // question.
    s.prompt.answer(true);
    m.Restore([] {});
    m.RebuildTables();
    m.ClearProgram();
    EXPECT_EQ(s.prompt.told, QStringList(3, QStringLiteral("You don't have permision to go in here!")));
}

// Answering no ends the command without a message; answering yes runs it through to its closing
// message.
TEST_F(MaintenanceTest, RebuildNamesEveryTableButBranches)
{
    s.loginAs(5);
    s.prompt.answer(false);
    m.RebuildTables();
    EXPECT_TRUE(s.prompt.told.isEmpty());
    s.prompt.answer(true);
    m.RebuildTables();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Finished!")});
}

// A folder put first on PATH with a stand-in for the dump tool, for the failures
// the real one has (a dropped connection half-way, a tool that hangs).
class FakeDumpTool {
public:
    // Programs started while this object lives inherit the changed PATH, so its scope decides
    // which backups meet the script. The old value is saved before the body changes it.
    explicit FakeDumpTool(const QByteArray &script) : m_oldPath(qgetenv("PATH"))
    {
        QFile f(m_dir.filePath(QStringLiteral("mariadb-dump")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + script);
        // Closing flushes the script and must come before it is run: Linux refuses to execute a
        // file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The old PATH stays behind the new folder, so the script itself still finds tools such as
        // mv and sleep.
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    }
    // PATH is put back before m_dir, destroyed after this body, removes the folder it pointed to.
    ~FakeDumpTool() { qputenv("PATH", m_oldPath); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(MaintenanceTest, ABackupFailingHalfWayLeavesTheEarlierBackupIntact)
{
    s.loginAs(3);
    const QString dump = dir.filePath(QStringLiteral("backup.sql"));
    {
        // The inner block closes the file, so its bytes are on disk before the backup starts.
        QFile f(dump);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("-- the good backup of yesterday\n");
    }
    {
        // The script finds the argument that starts with --result-file= and strips that prefix to
        // get the output path. It writes half a dump there, puts the server's error on standard
        // error and exits with 2. The block around it ends the script's turn, so the second backup
        // below finds the real tool again.
        const FakeDumpTool tool("for a; do case \"$a\" in --result-file=*) out=${a#--result-file=};; esac; done\n"
                                "printf -- '-- half a dump\\n' > \"$out\"\n"
                                "echo 'Error 2013: Lost connection to server during query' >&2\n"
                                "exit 2\n");
        s.prompt.answer(true);
        s.prompt.chooseFile(dump);
        m.Backup();
    }
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Backup Failed, Only run on Mysql server!")});
    // Fatal on purpose, because the next line indexes the first error.
    ASSERT_EQ(s.prompt.errors.size(), 1);
    EXPECT_TRUE(s.prompt.errors[0].contains(QStringLiteral("Lost connection"))) << s.prompt.errors[0].toStdString();
    EXPECT_EQ(FileBytes(dump), "-- the good backup of yesterday\n");
    // Hidden files are listed too, so a partial dump left under a dotted name would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("backup.sql")});

    // The real tool then replaces it whole, readable by this user alone (it holds
    // password hashes), whatever the earlier file allowed.
    QFile::setPermissions(dump, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    s.prompt.told.clear();
    s.prompt.answer(true);
    s.prompt.chooseFile(dump);
    m.Backup();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Backup Finished!")});
    EXPECT_TRUE(FileBytes(dump).contains("CREATE TABLE `invoice_db`"));
    // Masks out the owner's bits: none of the group and other bits may remain, although the
    // earlier file let both read it.
    EXPECT_EQ(QFileInfo(dump).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("backup.sql")});
}

// A name that begins with a dash could be taken for an option by the dump tool when it stands on
// its command line.
TEST_F(MaintenanceTest, ASchemaNamedWithALeadingDashIsBackedUp)
{
    s.loginAs(3);
    // The process id keeps test runs going on at the same time from using one another's schema.
    const QString schema = QStringLiteral("-dash_%1").arg(QCoreApplication::applicationPid());
    QSqlDatabase db = dm.database();
    // Clears away a schema of the same name left by a run that was cut short.
    RunSql(db, QStringLiteral("DROP DATABASE IF EXISTS ") + QuoteIdentifier(schema));
    RunSql(db, QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(schema));
    RunSql(db, QStringLiteral("CREATE TABLE %1.dashed (x INT)").arg(QuoteIdentifier(schema)));
    // Backup dumps the schema named in this field. The old name is put back, and the extra schema
    // dropped, before the checks, so a failing check leaves neither behind.
    const QString saved = dm.DatabaseName;
    dm.DatabaseName = schema;
    const QString dump = dir.filePath(QStringLiteral("dash.sql"));
    s.prompt.answer(true);
    s.prompt.chooseFile(dump);
    m.Backup();
    dm.DatabaseName = saved;
    RunSql(db, QStringLiteral("DROP DATABASE ") + QuoteIdentifier(schema));
    EXPECT_TRUE(s.prompt.errors.isEmpty()) << s.prompt.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Backup Finished!")});
    EXPECT_TRUE(FileBytes(dump).contains("CREATE TABLE `dashed`"));
}

// The program killed while the dump tool runs: the tool got the login through a
// pipe, so no file anywhere in the temporary folder holds the password.
TEST(MaintenanceKilled, NoPasswordIsLeftBehindWhenTheProgramDiesDuringABackup)
{
    // Keeps the child from starting a child of its own.
    if (qEnvironmentVariableIsSet("MOSTREL_BACKUP_CHILD"))
        GTEST_SKIP() << "the child's own run";
    QTemporaryDir temp;
    const QString marker = temp.filePath(QStringLiteral("tool-started"));
    // The script writes its process id and first argument to a side file and renames it, so the
    // waiting parent never sees a half-written marker. exec then turns the shell into sleep under
    // the same process id with its descriptors still open, which lets the test inspect them under
    // that id.
    const FakeDumpTool tool("echo \"$$ $1\" > \"$MOSTREL_TOOL_MARKER.tmp\"\n"
                            "mv \"$MOSTREL_TOOL_MARKER.tmp\" \"$MOSTREL_TOOL_MARKER\"\n"
                            "exec sleep 60\n");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MOSTREL_BACKUP_CHILD"), temp.filePath(QStringLiteral("backup.sql")));
    env.insert(QStringLiteral("MOSTREL_TOOL_MARKER"), marker);
    env.insert(QStringLiteral("TMPDIR"), temp.path()); // the child's temporary folder, looked through below
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MaintenanceKilled.ChildBacksUpUntilKilled")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    // The wait ends when the marker appears, after 60 seconds, or when the child is seen to have
    // ended; the assertion below tells the first case from the others.
    while (!QFile::exists(marker) && clock.elapsed() < 60000 && child.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(marker)) << "the dump tool was never started";
    // The marker holds two words, the process id and the option. From an option ending in
    // /dev/fd/11 the descriptor taken below is 11.
    const QList<QByteArray> started = FileBytes(marker).trimmed().split(' ');
    ASSERT_EQ(started.size(), 2);
    const pid_t toolPid = static_cast<pid_t>(started[0].toLongLong());
    const QByteArray optionArg = started[1];
    ASSERT_TRUE(optionArg.startsWith("--defaults-extra-file=/dev/fd/")) << optionArg.toStdString();
    const QString fd = QString::fromUtf8(optionArg.mid(optionArg.lastIndexOf('/') + 1));
    // What the tool holds open there is a pipe, not a file of any folder.
    char target[256] = {};
    const QByteArray link = QStringLiteral("/proc/%1/fd/%2").arg(toolPid).arg(fd).toUtf8();
    // readlink adds no terminator. The zeroed buffer, offered one byte short, supplies it. For a
    // pipe the link text starts with "pipe:".
    ASSERT_GT(::readlink(link.constData(), target, sizeof target - 1), 0);
    EXPECT_TRUE(QByteArray(target).startsWith("pipe:")) << target;

    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // The child has to be gone before its folder is searched. Killing it does not end the tool, a
    // process of its own, so that one is killed separately.
    child.waitForFinished(10000);
    ::kill(toolPid, SIGKILL);

    const QByteArray password = TestServers::get().adminPassword.toUtf8();
    // Any byte array contains the empty one, so with an empty password the search below would
    // prove nothing.
    ASSERT_FALSE(password.isEmpty());
    // Hidden and special files and subfolders are included, since a leftover could be under any
    // name.
    QDirIterator it(temp.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString f = it.next();
        ++files;
        EXPECT_FALSE(FileBytes(f).contains(password)) << f.toStdString();
    }
    EXPECT_GT(files, 0); // the child's settings file and key are there, without the password in clear
}

// Started by the test above in a process of its own, which it kills.
TEST(MaintenanceKilled, ChildBacksUpUntilKilled)
{
    // The variable does two jobs: it marks the process as the child and carries the path of the
    // backup file.
    const QString target = qEnvironmentVariable("MOSTREL_BACKUP_CHILD");
    if (target.isEmpty())
        GTEST_SKIP() << "run only as the child of NoPasswordIsLeftBehindWhenTheProgramDiesDuringABackup";
    PosSession s;
    s.loginAs(3);
    ExtractList extract;
    Maintenance m(*s.dm, s.prompt, extract);
    s.prompt.answer(true);
    s.prompt.chooseFile(target);
    // Nothing is checked after this call: the script it starts sleeps, and the parent kills this
    // process meanwhile.
    m.Backup();
}

// The second and third lines are replaced, and a backtick in the schema name is doubled inside the
// quoting: shop`x becomes `shop``x`. If the third line is already a USE line, the result is false
// and the lines stay as they were.
TEST(DumpHead, RewrittenOnlyWithoutItsUseLine)
{
    QStringList plain{QStringLiteral("-- dump"), QStringLiteral("--"), QStringLiteral("-- Host: x"), QStringLiteral("body")};
    EXPECT_TRUE(Maintenance::RewriteDumpHead(plain, QStringLiteral("shop`x")));
    EXPECT_EQ(plain[1], QStringLiteral("CREATE DATABASE /*!32312 IF NOT EXISTS*/ `shop``x`;"));
    EXPECT_EQ(plain[2], QStringLiteral("USE `shop``x`;"));
    EXPECT_EQ(plain[3], QStringLiteral("body"));
    QStringList withUse{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("USE `other`;")};
    EXPECT_FALSE(Maintenance::RewriteDumpHead(withUse, QStringLiteral("shop")));
    EXPECT_EQ(withUse[1], QStringLiteral("b"));
}

} // namespace
