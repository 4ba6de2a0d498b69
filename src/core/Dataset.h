#pragma once
// A query's rows held on the client with a current row, the way the screens work
// on them: browse, edit, insert, post, cancel, delete, locate, sort, calculated
// fields, defaults of new rows and master-detail links. Changes are written back
// row by row by the key `Nr` with bound values, so the last writer of a row wins.
//
// Rows fetched by a plain query stay where the client library received them (the
// dataset keeps the result alive) and are turned into QVariants only when read:
// a stock file of 100,000 items loads at the speed of the client library, not one
// heap object per cell. Rows that are inserted or changed are kept in a compact
// store of their own (one byte arena, one small record per value).

#include "core/Money.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSqlQuery>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(Money)

struct FieldDef {
    enum class Kind { Integer, Decimal, Float, Text };

    QString name;         // as the result names it
    Kind kind = Kind::Text;
    int length = 0;       // characters of a text, digits of a decimal
    int decimals = 0;
    bool autoIncrement = false;
    bool calculated = false;
    QString originTable;  // table and column a value is written back to;
    QString originName;   // empty for expressions and calculated fields

    QMetaType metaType() const;
};

class Dataset;

// What a write does to a row of a dataset.
enum class RowWrite { Insert, Update, Delete };

// One row as a calculated field sees it (the edit buffer for the row being edited).
class RowAccess {
public:
    RowAccess(const Dataset &ds, int row) : m_ds(ds), m_row(row) {}
    QVariant value(const QString &field) const;
    Money money(const QString &field) const;
    // Position in the dataset counted from 1.
    int position() const { return m_row + 1; }
    bool isInserting() const;

private:
    const Dataset &m_ds;
    int m_row;
};

class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum LocateOption { CaseInsensitive = 1, PartialKey = 2 };
    using CalcFunction = std::function<QVariant(const RowAccess &)>;

    explicit Dataset(const QString &name, QObject *parent = nullptr);
    ~Dataset() override;

    // --- source ---------------------------------------------------------------
    void setDatabase(const QString &connectionName);
    QSqlDatabase database() const;
    // "SELECT * FROM table [ORDER BY orderBy]"; rows are written back to the table.
    void setTable(const QString &table, const QString &orderBy = QString());
    // Replaces the query text (and its bound values). Rows are written back to the
    // table the key column comes from, unless setUpdateTable names another.
    void setSql(const QString &sql, const QVariantList &values = {});
    void setUpdateTable(const QString &table) { m_updateTable = table; }
    QString sql() const { return m_sql; }
    QString tableName() const;
    void setKeyField(const QString &field) { m_keyField = field; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

    // Detail rows follow the master's current row: rows whose detailField equals
    // the master's masterField; new rows get that value.
    void setMasterLink(Dataset *master, const QString &detailField, const QString &masterField = QStringLiteral("Nr"));

    void addCalculatedField(const QString &name, FieldDef::Kind kind, CalcFunction calc);
    // Runs right after a new row is started (after the master link value is set).
    void setOnNewRecord(std::function<void(Dataset &)> fn) { m_onNewRecord = std::move(fn); }
    // Runs first in every post and delete of a row, inside the write's transaction
    // (the caller's when one is open on the connection, else one begun for the
    // write): a rule that guards stored rows behind this one reads them under lock
    // and raises to stop the write; nothing is written then and the row stays as
    // it was (a change in the edit buffer stays there).
    using WriteCheck = std::function<void(const Dataset &, RowWrite)>;
    void setWriteCheck(WriteCheck check) { m_writeCheck = std::move(check); }

    // --- lifecycle ------------------------------------------------------------
    void open();
    void close();
    bool isActive() const { return m_state != State::Inactive; }
    // Fetches the rows again and stays on the same key where it still exists.
    void requery();

    // --- navigation: a pending change is posted first, as moving off a row does ---
    int recordCount() const { return static_cast<int>(m_order.size()); }
    bool isEmpty() const { return m_order.empty(); }
    int currentRow() const { return m_current; }
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);
    bool locate(const QString &field, const QVariant &value, int options = 0);

    // --- fields ---------------------------------------------------------------
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    const FieldDef &field(int index) const { return m_fields.at(static_cast<size_t>(index)); }
    int fieldIndex(const QString &name) const; // any case; -1 when unknown
    QStringList fieldNames() const;
    // Values of the current row (of the edit buffer while editing or inserting).
    QVariant value(const QString &field) const;
    QVariant value(int fieldIndex) const;
    QVariant value(int row, int fieldIndex) const;
    QString text(const QString &field) const { return value(field).toString(); }
    Money money(const QString &field) const { return Money::fromVariant(value(field)); }
    qlonglong integer(const QString &field) const { return value(field).toLongLong(); }
    bool isNull(const QString &field) const { return value(field).isNull(); }
    // Only while editing or inserting. A text that a number field cannot take
    // raises ConversionError; what the column cannot hold is refused at post.
    void setValue(const QString &field, const QVariant &value);

    // --- editing --------------------------------------------------------------
    void insert();  // a new row before the current one
    void append();  // a new row at the end
    void edit();
    // Writes the row (UPDATE of the changed columns, or INSERT and the new key read
    // back). Raises DatabaseError and stays in Edit/Insert when the server refuses.
    void post();
    void cancel();
    void remove();  // deletes the current row from the table
    // Posts a pending change (or drops an untouched new row), as leaving a row does.
    void checkBrowseMode();
    State state() const { return m_state; }
    // "Browse", "Edit", "Insert" or "Other state".
    QString stateText() const;
    static QString stateText(State s);
    bool isModified() const { return m_modified; }

    // Client-side order for title clicks; the current row stays current.
    void sortBy(const QString &field, Qt::SortOrder order);

    // While controls are disabled, no signals reach the windows (long runs).
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

Q_SIGNALS:
    void stateChanged(Dataset::State state);
    void currentChanged(int row);
    void rowsReset();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void afterPost();

private:
    friend class RowAccess;
    struct Cell {
        quint32 offset = 0;
        qint32 length = -1; // -1: NULL
    };
    struct StoredRow {
        char **result = nullptr; // a row of the client library's result
        quint32 lengths = 0;     // where its cells' lengths start
        qint32 own = -1;         // else: its block of cells of our own
    };
    struct CellView {
        const char *data = nullptr;
        qint64 length = -1; // -1: NULL
    };
    struct Storage {
        std::shared_ptr<QSqlQuery> result; // keeps the fetched rows alive
        std::vector<StoredRow> rows;
        std::vector<quint32> lengths;
        std::vector<Cell> cells;
        std::vector<char> arena;
    };

    void fetch();
    void fetchFast(const QString &sql);
    void fetchPrepared(const QString &sql, const QVariantList &values);
    QString effectiveSql(QVariantList *values) const;
    void addField(FieldDef def);
    int appendStorageRow();
    CellView cell(int storageRow, int fieldIndex) const;
    Cell &ownCell(int storageRow, int fieldIndex);
    void storeValue(int storageRow, int fieldIndex, const QVariant &value);
    QVariant storedValue(int storageRow, int fieldIndex) const;
    QVariant bufferOrStored(int row, int fieldIndex) const;
    QVariant toFieldValue(int fieldIndex, const QVariant &value) const;
    QVariant bindValue(int fieldIndex, const QVariant &value) const;
    void startNewRow(int position);
    void setState(State s);
    void setCurrent(int row);
    // The row being inserted written; its key. The values of its row as stored.
    QVariant insertRow();
    std::vector<std::pair<int, QVariant>> readRow(const QVariant &key) const;
    // The written row kept: the edit buffer, the key, and what the server stored.
    void keepInserted(const QVariant &key, const std::vector<std::pair<int, QVariant>> &stored);
    void updateRow();
    // Runs write in the write check's transaction (or bare without a check).
    void guardedWrite(RowWrite kind, const std::function<void()> &write);
    // A change pending in a detail is posted before this master moves off its row,
    // so a detail that cannot be saved stops the move before anything moved.
    void settleDetails();
    QString writeTable() const;
    void requireWritable() const;
    void masterMoved();
    QVariant masterValue() const;
    void emitReset();
    int storageRow(int row) const { return static_cast<int>(m_order[static_cast<size_t>(row)]); }

    QString m_name;
    QString m_connection;
    QString m_sql;
    QVariantList m_values;
    QString m_table;
    QString m_orderBy;
    QString m_updateTable;
    QString m_keyField = QStringLiteral("Nr");
    bool m_readOnly = false;

    Dataset *m_master = nullptr;
    QString m_detailField;
    QString m_masterField;

    std::vector<FieldDef> m_fields;
    std::vector<CalcFunction> m_calcs; // per field; empty for data fields
    struct PendingCalc {
        QString name;
        FieldDef::Kind kind;
        CalcFunction fn;
    };
    std::vector<PendingCalc> m_calcDefs;
    int m_dataFields = 0;

    Storage m_store;
    std::vector<quint32> m_order; // visible row -> storage row
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;

    State m_state = State::Inactive;
    std::vector<QVariant> m_buffer;
    std::vector<bool> m_assigned;
    bool m_modified = false;
    int m_insertedRow = -1;

    std::function<void(Dataset &)> m_onNewRecord;
    WriteCheck m_writeCheck;
    QList<QPointer<Dataset>> m_details;

    // Exact lookups of one text column over many rows go through an index of its
    // values, built at the first and again after any change of rows or order.
    static constexpr int kIndexedFrom = 256;
    struct LookupIndex {
        int field = -1;
        quint64 version = ~quint64(0);
        QHash<QByteArray, int> firstRow; // value -> first visible row holding it
    };
    int indexedRow(int fieldIndex, const QByteArray &wanted) const;
    mutable LookupIndex m_lookup;
    quint64 m_rowsVersion = 0; // counts every change of stored values, rows and order
    int m_disableCount = 0;
    bool m_resetPending = false;
};
