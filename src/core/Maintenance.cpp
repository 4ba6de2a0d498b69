#include "Maintenance.h"

#include "DataFrm2.h"
#include "Database.h"
#include "Errors.h"
#include "ExtractList.h"
#include "Passwords.h"
#include "Prompt.h"
#include "RunAndWait.h"
#include "UnitOfWork.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QString kToolFilter = QStringLiteral("exe (*.exe);;sql (*.sql);;All Files (*)");

// The option file's values are written as the client reads them: quoted, with
// backslashes and quotes escaped, so a password can hold anything.
QString optionValue(const QString &v)
{
    QString e = v;
    e.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    e.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + e + QLatin1Char('"');
}

// Puts the finished dump on disk for good and renames it over the target in one
// step. Empty text on success, else why not (the partial file is then removed).
QString ReplaceWithComplete(QTemporaryFile &partial, const QString &target)
{
    QFile done(partial.fileName());
    if (!done.open(QIODevice::ReadWrite) || ::fsync(done.handle()) != 0)
        return QStringLiteral("Cannot write file \"%1\". %2").arg(partial.fileName(), done.errorString());
    done.close();
    if (std::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return QStringLiteral("Cannot replace file \"%1\": %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
    partial.setAutoRemove(false); // it is the target now
    return QString();
}

} // namespace

Maintenance::Maintenance(TDataForm2 &dm, Prompt &prompt, ExtractList &extract)
    : m_dm(dm), m_prompt(prompt), m_extract(extract)
{
}

QString Maintenance::findTool(const QStringList &names, const QString &dialogTitle)
{
    for (const QString &name : names) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    FileChoice c;
    c.title = dialogTitle;
    c.filter = kToolFilter;
    c.defaultSuffix = QStringLiteral("exe");
    return m_prompt.chooseOpenFile(c);
}

PipedFile Maintenance::clientOptions() const
{
    const IniFile &ini = m_dm.settings();
    QString text = QStringLiteral("[client]\nuser=%1\npassword=%2\n")
                       .arg(optionValue(ini.readString(Keys::LoginUserName)),
                            optionValue(UnprotectSecret(ini.readString(Keys::LoginPassword))));
    const QString ip = ini.readString(Keys::LoginIp);
    if (!ip.isEmpty())
        text += QStringLiteral("host=%1\nport=3306\n").arg(optionValue(ip));
    return {QStringLiteral("--defaults-extra-file="), text.toUtf8()};
}

void Maintenance::Backup()
{
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to do a backup? (REMEMBER THIS BACKUP MUST BE DONE ON THE SERVER)")))
        return;
    if (!m_dm.Admit(QStringLiteral("Main"), QStringLiteral("Backup"), m_prompt, true))
        return;
    const QString tool = findTool(kDumpTools, QStringLiteral("Select File \"Mysqldump.exe\" in Mysql bin directory"));
    if (tool.isEmpty())
        return;
    FileChoice dest;
    dest.title = QStringLiteral("Select Backup destination and File Name");
    dest.defaultSuffix = QStringLiteral("sql");
    dest.filter = QStringLiteral("sql (*.sql)");
    const QString target = m_prompt.chooseSaveFile(dest);
    if (target.isEmpty())
        return;
    m_extract.clear();
    // The dump goes to a file of its own beside the chosen one (readable by this
    // user alone: it holds password hashes) and replaces the chosen file only when
    // complete, so a failed backup never spoils the last good one.
    const QFileInfo chosen(target);
    QTemporaryFile partial(chosen.absolutePath() + QStringLiteral("/.") + chosen.fileName() + QStringLiteral(".XXXXXX.part"));
    if (!partial.open())
        throw FileError(QStringLiteral("Cannot write in the folder \"%1\": %2").arg(chosen.absolutePath(), partial.errorString()));
    partial.close();
    const PipedFile options = clientOptions();
    QString errors;
    // "--" ends the options: a schema name beginning with "-" is a name. Every
    // table is InnoDB: one consistent snapshot instead of table locks, which would
    // stop the tills for the whole dump (and, on a cluster node, the node's share
    // of the cluster's writes, holding up every node); and no table locks in the
    // dump either, so it restores through any node of a cluster.
    const int rc = RunAndWait(tool, {QStringLiteral("--opt"), QStringLiteral("--single-transaction"), QStringLiteral("--skip-add-locks"),
                                     QStringLiteral("--result-file=") + partial.fileName(), QStringLiteral("--"), m_dm.DatabaseName},
                              QString(), &errors, &options);
    if (rc == -1) {
        m_prompt.tell(QStringLiteral("Backup Failed, Only run on Mysql server!"));
        return;
    }
    if (rc != 0) { // the tool ran but wrote no usable dump: never report that as done
        m_prompt.error(errors.isEmpty() ? QStringLiteral("The backup tool failed (exit code %1).").arg(rc) : errors);
        m_prompt.tell(QStringLiteral("Backup Failed, Only run on Mysql server!"));
        return;
    }
    const QString problem = ReplaceWithComplete(partial, target);
    if (!problem.isEmpty()) {
        m_prompt.error(problem);
        m_prompt.tell(QStringLiteral("Backup Failed, Only run on Mysql server!"));
        return;
    }
    m_prompt.tell(QStringLiteral("Backup Finished!"));
}

bool Maintenance::RewriteDumpHead(QStringList &lines, const QString &schema)
{
    while (lines.size() < 3)
        lines << QString();
    if (lines[2].startsWith(QLatin1String("USE")))
        return false;
    const QString name = QuoteIdentifier(schema);
    lines[1] = QStringLiteral("CREATE DATABASE /*!32312 IF NOT EXISTS*/ ") + name + QLatin1Char(';');
    lines[2] = QStringLiteral("USE ") + name + QLatin1Char(';');
    return true;
}

void Maintenance::Restore(const std::function<void()> &onExit)
{
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to do a restore? (REMEMBER THIS RESTORE MUST BE DONE ON THE SERVER)")))
        return;
    if (!m_dm.Admit(QStringLiteral("Main"), QStringLiteral("Restore"), m_prompt, true))
        return;
    const QString client = findTool(kClientTools, QStringLiteral("Select File \"Mysql.exe\" in Mysql bin directory"));
    if (client.isEmpty())
        return;
    FileChoice src;
    src.title = QStringLiteral("Select Restore File");
    src.defaultSuffix = QStringLiteral("sql");
    src.filter = QStringLiteral("sql (*.sql)");
    const QString dump = m_prompt.chooseOpenFile(src);
    if (dump.isEmpty())
        return;

    QFile in(dump);
    if (!in.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(dump, in.errorString()));
    const QByteArray all = in.readAll();
    in.close();
    // Only the first three lines may change; the rest is copied byte for byte.
    QList<QByteArray> head;
    qsizetype pos = 0;
    for (int i = 0; i < 3 && pos < all.size(); ++i) {
        qsizetype nl = all.indexOf('\n', pos);
        if (nl < 0)
            nl = all.size();
        head << all.mid(pos, nl - pos);
        pos = nl + 1;
    }
    QStringList lines;
    for (const QByteArray &l : head)
        lines << QString::fromUtf8(l.endsWith('\r') ? l.chopped(1) : l);
    if (RewriteDumpHead(lines, m_dm.DatabaseName)) {
        QSaveFile out(dump); // the dump is replaced only once the new text is complete
        QByteArray text;
        for (const QString &l : lines)
            text += l.toUtf8() + '\n';
        if (pos < all.size())
            text += all.mid(pos);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
            throw FileError(QStringLiteral("Cannot write file \"%1\". %2").arg(dump, out.errorString()));
    }

    const PipedFile options = clientOptions();
    QString errors;
    const int rc = RunAndWait(client, {}, dump, &errors, &options);
    if (rc != 0)
        m_prompt.error(rc == -1 ? QStringLiteral("The database client could not be started.")
                                : (errors.isEmpty() ? QStringLiteral("The restore failed (exit code %1).").arg(rc) : errors));
    m_prompt.tell(QStringLiteral("Restore Finished program will exit!"));
    onExit();
}

void Maintenance::RebuildTables()
{
    if (!m_dm.Admit(QStringLiteral("Main"), QStringLiteral("Rebuild Tables"), m_prompt, true))
        return;
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to Rebuild the tables!")))
        return;
    // Repairs may take longer than a till waits for an answer: a connection of their own.
    const MaintenanceConnection session(TDataForm2::kConnectionName);
    for (const char *table : {"invoiceitem_db", "invoice_db", "cashup_db", "notes_db", "stock_db", "stocktrnsfer_db",
                              "stocktrnsferitem_db", "trans_db", "user_db", "global_db"})
        RunSql(session.database(), QStringLiteral("REPAIR TABLE ") + QString::fromLatin1(table));
    m_prompt.tell(QStringLiteral("Finished!"));
}

void Maintenance::ClearProgram()
{
    if (!m_dm.Admit(QStringLiteral("Main"), QStringLiteral("Clear Program"), m_prompt, true))
        return;
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to CLEAR PROGRAM, EVERYTHING WILL BE GONE!")))
        return;
    // One unit: a refused statement leaves everything as it was, never documents without lines.
    // Deleting every row of a big table takes longer than a till waits: a connection of its own.
    const MaintenanceConnection session(TDataForm2::kConnectionName);
    RetryAfterDeadlock([&] {
        Transaction t(session.database());
        for (const char *table : {"invoiceitem_db", "invoice_db", "cashup_db", "notes_db", "stock_db", "stocktrnsfer_db",
                                  "stocktrnsferitem_db", "trans_db"})
            RunSql(session.database(), QStringLiteral("Delete FROM ") + QString::fromLatin1(table));
        t.commit();
    });
}
