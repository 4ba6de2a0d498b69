#pragma once
// The connection to a ledger folder: a folder of Paradox tables named by the
// single parameter "path=<folder>". Tables attached to it are opened by name
// ("Account.DB") inside that folder; closing the connection closes them.

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class ParadoxTable;
struct ParadoxChange;

// A named secondary index of a table: its name and the fields it orders by.
struct ParadoxIndex {
    QString name;
    QStringList fields;
};

class ParadoxDatabase : public QObject {
    Q_OBJECT
public:
    explicit ParadoxDatabase(const QString &databaseName, QObject *parent = nullptr);
    ~ParadoxDatabase() override;

    const QString &databaseName() const { return m_databaseName; }
    static QString driverName() { return QStringLiteral("STANDARD"); }

    // The parameters may change only while the connection is closed.
    void clearParams();
    void addParam(const QString &param);
    const QStringList &params() const { return m_params; }

    // Connects to the folder named by "path="; raises LedgerError when there is
    // no such folder. The folder need not hold any table yet.
    void open();
    // Closes every attached table that is open, then disconnects.
    void close();
    bool isConnected() const { return m_connected; }
    const QString &path() const { return m_path; }

    // The file of a table in the folder: the exact name, else the one file whose
    // name differs only in case (books copied from a Windows share). Raises
    // LedgerError when there is none.
    QString tablePath(const QString &tableName) const;
    // The named secondary indexes of a table: the index files beside it (".X"
    // and ".Y" files) whose header carries the index's name.
    QList<ParadoxIndex> indexes(const QString &tableName) const;
    ParadoxIndex index(const QString &tableName, const QString &indexName) const;

    void attach(ParadoxTable *table);
    void detach(ParadoxTable *table);
    const QList<ParadoxTable *> &tables() const { return m_tables; }
    // A statement changed a table's file: open tables of that file read it again.
    void tableChanged(const QString &tablePath);
    // A statement rewrote records in place: open tables of that file take the new bytes.
    void recordsRewritten(const QString &tablePath, const std::vector<ParadoxChange> &changes);

signals:
    // The connection is about to close; statement runners let go of their tables.
    void closing();

private:
    void requireConnected() const;

    QString m_databaseName;
    QStringList m_params;
    QString m_path;
    bool m_connected = false;
    QList<ParadoxTable *> m_tables;
    mutable std::map<QString, QString> m_resolved; // table name -> file, while connected
};
