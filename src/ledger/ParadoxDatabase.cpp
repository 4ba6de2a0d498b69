/*
 * Treats a folder of Paradox files as one connection. The parameters are gathered first, open
 * takes the folder from them, and tablePath then turns table names into file paths regardless of
 * case and remembers them until close. Attached tables are closed with the connection, and after a
 * write they are told to refresh or to take over the rewritten records.
 */
#include "ledger/ParadoxDatabase.h"

#include "ledger/LedgerError.h"
#include "ledger/ParadoxFile.h"
#include "ledger/ParadoxTable.h"

#include <QDir>
#include <QFileInfo>

ParadoxDatabase::ParadoxDatabase(const QString &databaseName, QObject *parent)
    : QObject(parent), m_databaseName(databaseName)
{
}

ParadoxDatabase::~ParadoxDatabase()
{
    for (ParadoxTable *t : std::as_const(m_tables))
        t->close();
}

void ParadoxDatabase::clearParams()
{
    // The folder and the resolved paths were derived from the parameters, so these stay fixed
    // until close.
    if (m_connected)
        throw LedgerError(QStringLiteral("Cannot change the parameters of the open connection \"%1\".").arg(m_databaseName));
    m_params.clear();
}

void ParadoxDatabase::addParam(const QString &param)
{
    if (m_connected)
        throw LedgerError(QStringLiteral("Cannot change the parameters of the open connection \"%1\".").arg(m_databaseName));
    m_params << param;
}

void ParadoxDatabase::open()
{
    if (m_connected)
        return;
    QString path;
    // The name before the first = may have any case and spaces around it: " Path = /data" gives
    // "/data". With several path entries the last one counts.
    for (const QString &p : std::as_const(m_params)) {
        const int eq = p.indexOf(QLatin1Char('='));
        if (eq > 0 && p.left(eq).trimmed().compare(QLatin1String("path"), Qt::CaseInsensitive) == 0)
            path = p.mid(eq + 1).trimmed();
    }
    if (path.isEmpty())
        throw LedgerError(QStringLiteral("The connection \"%1\" names no folder (path=).").arg(m_databaseName));
    const QFileInfo info(path);
    if (!info.isDir())
        throw LedgerError(QStringLiteral("The ledger folder \"%1\" does not exist.").arg(path));
    // Made absolute, so a later change of the working folder does not move the ledger; set after
    // both checks, so a failed open stays unconnected.
    m_path = info.absoluteFilePath();
    m_connected = true;
}

void ParadoxDatabase::close()
{
    // Sent first, while the path is still set, so that queries let go of their files before the
    // connection is gone.
    emit closing();
    for (ParadoxTable *t : std::as_const(m_tables))
        t->close();
    m_connected = false;
    m_path.clear();
    m_resolved.clear();
}

void ParadoxDatabase::requireConnected() const
{
    if (!m_connected)
        throw LedgerError(QStringLiteral("The ledger connection \"%1\" is not open.").arg(m_databaseName));
}

QString ParadoxDatabase::tablePath(const QString &tableName) const
{
    requireConnected();
    const auto known = m_resolved.find(tableName);
    if (known != m_resolved.end())
        return known->second; // a file that has gone since fails to open with its own error
    const QDir dir(m_path);
    const QString exact = dir.filePath(tableName);
    // An exact name wins at once. The search below goes through the whole folder, because two
    // files that differ from the name in case alone leave no way to choose and raise an error.
    if (QFileInfo(exact).isFile()) {
        m_resolved[tableName] = exact;
        return exact;
    }
    QString found;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &e : entries) {
        if (e.compare(tableName, Qt::CaseInsensitive) == 0) {
            if (!found.isEmpty())
                throw LedgerError(QStringLiteral("Table \"%1\" exists twice in %2, in different case.").arg(tableName, m_path));
            found = dir.filePath(e);
        }
    }
    if (found.isEmpty())
        throw LedgerError(QStringLiteral("Table \"%1\" does not exist in %2.").arg(tableName, m_path));
    m_resolved[tableName] = found;
    return found;
}

QList<ParadoxIndex> ParadoxDatabase::indexes(const QString &tableName) const
{
    const QFileInfo table(tablePath(tableName));
    const QString base = table.completeBaseName() + QLatin1Char('.');
    QList<ParadoxIndex> out;
    const QStringList entries = table.dir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &e : entries) {
        if (!e.startsWith(base, Qt::CaseInsensitive) || e.size() <= base.size())
            continue;
        // For ACCOUNT.DB the base is "ACCOUNT." and the character after it decides: ACCOUNT.X05
        // goes on to be read, ACCOUNT.DB does not.
        if (e.at(base.size()).toUpper() != QLatin1Char('X'))
            continue;
        ParadoxIndex idx;
        if (ParadoxFile::readIndexDefinition(table.dir().filePath(e), &idx.name, &idx.fields))
            out << idx;
    }
    return out;
}

ParadoxIndex ParadoxDatabase::index(const QString &tableName, const QString &indexName) const
{
    const QList<ParadoxIndex> all = indexes(tableName);
    for (const ParadoxIndex &idx : all)
        if (idx.name.compare(indexName, Qt::CaseInsensitive) == 0)
            return idx;
    throw LedgerError(QStringLiteral("Table \"%1\" has no index named \"%2\".").arg(tableName, indexName));
}

void ParadoxDatabase::attach(ParadoxTable *table)
{
    // A table listed twice would be closed and refreshed twice.
    if (!m_tables.contains(table))
        m_tables << table;
}

void ParadoxDatabase::detach(ParadoxTable *table)
{
    m_tables.removeAll(table);
}

void ParadoxDatabase::tableChanged(const QString &tablePath)
{
    // Tables in a state other than Browse are passed over and left as they are.
    for (ParadoxTable *t : std::as_const(m_tables))
        if (t->isActive() && t->state() == ParadoxTable::State::Browse && t->filePath() == tablePath)
            t->refresh();
}

void ParadoxDatabase::recordsRewritten(const QString &tablePath, const std::vector<ParadoxChange> &changes)
{
    if (changes.empty())
        return;
    // Unlike tableChanged this also reaches tables outside Browse, which are handed the changed
    // records instead of a refresh.
    for (ParadoxTable *t : std::as_const(m_tables))
        if (t->isActive() && t->filePath() == tablePath)
            t->takeRewrites(changes);
}
