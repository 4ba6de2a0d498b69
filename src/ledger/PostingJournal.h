#pragma once
// The posting runs' journal: a file of their own in the ledger folder that makes
// a run killed or stopped at any point finishable by the next one.
//
// A run writes into the ledger in units: one document with its receipt, one
// lay-buy payment, the closing of a batch (its balancing line and control row),
// one purchase document with the stock items it creates or changes, or one new
// creditor with its totals. Before a unit touches a table, the journal holds all of it (every row
// with its identifier, every amount to add to the account totals, the mark to
// set in the database); before the totals change, the values they held; after
// the last write, that the unit is done; after the marks are committed in the
// database, which units they were. The next run reads the journal, writes what
// a unit still lacks (rows found by their identifiers, totals that still hold
// the value noted before them), sets the marks and closes the batches that were
// left open, and then empties it.
//
// Only a run that holds BatCon.DB exclusively writes it. Lines are JSON, one
// record each; a line cut short by a kill is dropped.

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>
#include <vector>

// One row a unit appends: the dataset's name ("tblMessage") and its values.
struct LedgerRow {
    QString dataset;
    QList<QPair<QString, QVariant>> values;

    QVariant value(const QString &field) const;
};

// An amount a unit adds to the actual total of an account in a period.
struct TotalsChange {
    int account = 0;
    int period = 0;
    double amount = 0;
};

// The mark a unit sets in the database once its rows are in the ledger.
struct PostingMark {
    enum class Kind { Invoice, Payment, Purchase };
    Kind kind = Kind::Invoice;
    qlonglong nr = 0;  // invoice_db.Nr or trans_db.Nr
    QString value;     // what ShiftSet becomes
    QString identity;  // the document reference (invoices, purchases), the paid invoice's InvNo (payments)
};

// A row of the ledger a unit changes: the first row of the dataset whose key
// fields hold the key's values takes the values.
struct LedgerEdit {
    QString dataset;
    QList<QPair<QString, QVariant>> key;
    QList<QPair<QString, QVariant>> values;
};

// A code a unit writes back into the database (a new creditor's code into its
// purchase invoice, a new stock item's code into its purchase line): the row
// with the number, while the field is still empty and the row still matches.
struct DatabaseWriteBack {
    QString table; // "invoice_db", "invoiceitem_db"
    qlonglong nr = 0;
    QString field;
    QString value;
    QList<QPair<QString, QVariant>> match;
};

struct LedgerUnit {
    int id = 0;
    bool batched = true;      // false: a purchase's unit, part of no batch
    int batch = 0;
    int period = 0;
    int user = 0;
    QDate date;               // the date a balancing line of this batch takes
    double batchAmount = 0;   // what the batch's balancing line adds up
    int closesBatch = 0;      // a batch's closing: its number
    QList<LedgerRow> rows;
    QList<TotalsChange> totals;
    QList<LedgerEdit> edits;
    QList<DatabaseWriteBack> writeBacks;
    std::optional<PostingMark> mark;
};

class PostingJournal {
public:
    static QString FileName() { return QStringLiteral("MostrelPost.jnl"); }

    // True when the journal in the folder holds anything: an interrupted run
    // to finish, or marks still to set. Only a look at its size: the run that
    // opens the books reads it.
    static bool HoldsAnything(const QString &folder);

    explicit PostingJournal(QString folder);
    ~PostingJournal();
    PostingJournal(const PostingJournal &) = delete;
    PostingJournal &operator=(const PostingJournal &) = delete;

    // Reads what earlier runs left. Raises LedgerError naming the file when it
    // cannot be read or written, or a line other than the last is damaged.
    void open();
    void close();
    bool isOpen() const { return m_fd >= 0; }
    QString path() const;

    // What open() found.
    struct State {
        std::vector<LedgerUnit> units;
        std::vector<int> done;                      // units whose rows are all written
        std::vector<int> marked;                    // units whose marks are committed
        std::map<std::pair<int, int>, double> before; // (unit, change): the total before it, the last noted
        std::vector<PostingMark> heldMarks;         // marks no run could set yet
        bool isEmpty() const { return units.empty() && heldMarks.empty(); }
    };
    const State &found() const { return m_found; }
    int nextUnitId() const { return m_nextId; }

    void begin(LedgerUnit &unit); // gives the unit its id
    // The value of the total that change `index` of a unit is about to move.
    void totalBefore(int unitId, int index, double value);
    void done(int unitId);
    void marked(const std::vector<int> &unitIds);
    // A mark no row of this database takes: kept for a run of another database.
    void hold(const PostingMark &mark);
    // Everything is finished: the journal keeps only the marks given.
    void reset(const std::vector<PostingMark> &held);

private:
    void write(const QByteArray &line);

    QString m_folder;
    int m_fd = -1;
    qint64 m_end = 0;
    int m_nextId = 1;
    State m_found;
};
