#pragma once
// A dataset over one Paradox table of the ledger folder, with the operations
// the ledger work needs: open and close (shared, or exclusively), a current row
// with first / next / end-of-table, record count, locate, a filter on integer
// fields, ordering by a named index or by fields, append / insert / edit / post
// of one row, delete, refresh, defaults of new rows and a detail link to a
// master dataset.
//
// Rows are read when the table opens and kept in memory; refresh() reads them
// again. Writes go straight to the file (ParadoxFile) and change only the
// fields the program sets: an edited row keeps the bytes of every other field,
// a new row starts with every field blank apart from the declared defaults.
//
// Navigation with a pending edit posts it first, as a data-aware dataset does;
// closing drops it. A row in edit is locked against other openers until post
// or cancel, and edit() takes it only while the file still holds the row as it
// was read: a row another program changed or moved meanwhile is refused with
// LedgerRowChanged, and refresh() then finds it where it now lies.

#include "ledger/LedgerCondition.h"
#include "ledger/ParadoxFile.h"

#include <QObject>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

class ParadoxDatabase;

// A field the program relies on; open() refuses a table that lacks it.
struct LedgerFieldSpec {
    enum class Kind { Integer, Text, Float, Logical, Date, DateTime };
    QString name;
    Kind kind;
    int width = 0;        // texts: the characters the program relies on
    bool clipped = false; // texts the ledger keeps cut to width: setValue cuts, never refuses
};

class ParadoxTable : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum LocateOption { CaseInsensitive = 1, PartialKey = 2 };

    // name: the dataset's name (tblAccount); tableName: the file in the folder (Account.DB).
    ParadoxTable(ParadoxDatabase &database, const QString &name, const QString &tableName, QObject *parent = nullptr);
    ~ParadoxTable() override;

    const QString &name() const { return m_name; }
    const QString &tableName() const { return m_tableName; }
    ParadoxDatabase &database() const { return m_db; }

    // --- definition (set while closed) ----------------------------------------
    void setExclusive(bool exclusive);
    bool isExclusive() const { return m_exclusive; }
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    // Only these fields are visible through the dataset (a view of some fields).
    void setFieldSubset(const QStringList &fields);
    void setRequiredFields(const QList<LedgerFieldSpec> &fields);
    const QList<LedgerFieldSpec> &requiredFields() const { return m_required; }
    // Values a new row starts with.
    void setDefault(const QString &field, const QVariant &value);
    // How displayText() shows a float field: "0.00".
    void setDisplayFormat(const QString &field, const QString &format);

    // --- order and filter (may change while open) -----------------------------
    // A named index of the table ("Ind_AccountCode"); clears a field order.
    void setIndexName(const QString &indexName);
    const QString &indexName() const { return m_indexName; }
    // Fields separated by ";" ("WStockID"); clears a named index.
    void setIndexFieldNames(const QString &fields);
    const QString &indexFieldNames() const { return m_indexFieldNames; }
    // "Field=N", "Field = N or Field = M", ...: comparisons of integer fields
    // with whole numbers joined by "or". Applies while filtered is on.
    void setFilter(const QString &filter);
    const QString &filter() const { return m_filterText; }
    void setFiltered(bool filtered);
    bool isFiltered() const { return m_filtered; }
    // Rows whose detailField equals masterField of the master's current row;
    // they follow the master as it moves. New rows take the master's value.
    void setMasterLink(ParadoxTable *master, const QString &detailField, const QString &masterField);

    // --- lifecycle ------------------------------------------------------------
    // Raises LedgerError (the connection is closed, the file is missing,
    // damaged or held exclusively by another opener, a required field is
    // missing or of another type, the named index does not exist).
    void open();
    void close(); // drops a pending edit
    bool isActive() const { return m_state != State::Inactive; }
    // Reads the rows again; stays on the same row where it still exists.
    void refresh();
    // The file open is no longer the one the folder holds under the table's name.
    bool fileReplaced() const;

    // --- navigation -----------------------------------------------------------
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    int currentRow() const { return m_current; } // -1 on an empty view
    void first();
    void next();
    void prior();
    void last();
    void moveTo(int row);
    // The first row, in the current order, whose field equals the value (exact,
    // case counts), or with the options begins with it / ignores case. Stays
    // where it is and returns false when no row matches.
    bool locate(const QString &field, const QVariant &value, int options = 0);
    // The first row, in the current order, on which every condition holds.
    bool locate(const QList<LedgerCondition> &conditions);
    // The current row's identity, to come back to after a reopen.
    qint64 bookmark() const;
    bool gotoBookmark(qint64 bookmark);

    // --- fields ---------------------------------------------------------------
    QStringList fieldNames() const;
    bool hasField(const QString &field) const;
    // Of the current row (the edit buffer while editing or inserting). On an
    // empty view every field reads as null: texts empty, numbers 0.
    QVariant value(const QString &field) const;
    QVariant value(int row, const QString &field) const;
    QString text(const QString &field) const;
    int integer(const QString &field) const;
    double number(const QString &field) const;
    bool boolean(const QString &field) const;
    QDate date(const QString &field) const;
    QDateTime dateTime(const QString &field) const;
    bool isNull(const QString &field) const { return !value(field).isValid(); }
    // As a grid shows it; never raises: a field of a type the program does not
    // read shows NotShown.
    QString displayText(int row, const QString &field) const;
    static QString NotShown() { return QStringLiteral("(not shown)"); }
    // Characters a text field holds.
    int fieldWidth(const QString &field) const;

    // Only while editing or inserting. A value the field cannot hold (a text
    // longer than the field, a number out of range) raises LedgerError naming
    // table and field and leaves the row as it was; a text of a field declared
    // clipped keeps as many characters as the declared width.
    void setValue(const QString &field, const QVariant &value);
    // A text cut to the field's declared width (or, undeclared, the field's own).
    void setClippedText(const QString &field, const QString &text);

    // --- editing --------------------------------------------------------------
    void append();
    // As append: the table has no primary index, so the file keeps rows in the
    // order they are written and the view shows them in its own order.
    void insert();
    // Locks the current row and takes its latest bytes from the file; raises
    // LedgerError when another opener holds the row. On an empty view it starts
    // a new row instead, as the table engine does.
    void edit();
    void post();
    void cancel();
    void remove(); // deletes the current row from the file
    State state() const { return m_state; }
    QString stateText() const;

    // The file the open table reads (as the connection resolved it); empty when closed.
    QString filePath() const;
    // A statement rewrote these records in place: the rows take the new bytes.
    void takeRewrites(const std::vector<ParadoxChange> &changes);

signals:
    void opened();
    void closed();
    void scrolled();     // the current row changed
    void rowsChanged();  // the rows of the view changed (reopen, refresh, order, filter, post)

private:
    struct Row {
        QByteArray data;
        qint64 offset = 0;
    };
    struct FilterTerm {
        int field = -1;
        int value = 0;
    };

    // visibleOnly: the dataset's own fields; else any field of the table (orders, filters, links).
    int fieldIndexOrThrow(const QString &field, bool visibleOnly = true) const;
    void requireActive() const;
    void checkRequiredFields() const;
    void resolveOrder();
    // keepBytes: the row to stay on moved, find it by its bytes.
    void rebuildView(qint64 keepOffset, const QByteArray *keepBytes = nullptr);
    int clipWidth(int fieldIndex) const; // -1 when the field is not clipped
    void setCurrent(int row);
    void checkBrowseMode();
    void startNewRow();
    void releaseLock();
    // Every row in file order: no filter, order or master link.
    bool plainView() const;
    QVariant rowValue(const QByteArray &data, int fieldIndex) const;
    const QByteArray *currentData() const;
    void masterMoved();
    std::vector<FilterTerm> parseFilter(const QString &text) const;
    int compareRows(const Row &a, const Row &b) const;

    ParadoxDatabase &m_db;
    QString m_name;
    QString m_tableName;
    bool m_exclusive = false;
    bool m_readOnly = false;
    QStringList m_subset;
    QList<LedgerFieldSpec> m_required;
    std::vector<std::pair<QString, QVariant>> m_defaults;
    std::map<QString, QString> m_formats; // lower-case field name -> format
    QString m_indexName;
    QString m_indexFieldNames;
    QString m_filterText;
    bool m_filtered = false;
    ParadoxTable *m_master = nullptr;
    QString m_masterField;
    QString m_detailField;
    QList<ParadoxTable *> m_details;

    std::unique_ptr<ParadoxFile> m_file;
    std::vector<Row> m_rows;
    std::vector<int> m_view; // indexes into m_rows, in order
    std::vector<int> m_orderFields;
    std::vector<FilterTerm> m_filterTerms;
    std::map<int, int> m_clipWidths; // field index -> characters kept
    State m_state = State::Inactive;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    QByteArray m_buffer;    // the row being edited or inserted
    QByteArray m_original;  // its bytes when edit started
    qint64 m_lockedOffset = -1;
    int m_lockedRow = -1;   // its index in m_rows
    bool m_modified = false;
};
