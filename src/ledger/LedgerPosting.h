#pragma once
// The routines that write the program's documents and money into the ledger:
// sales documents, transaction lines grouped in batches with their balancing
// line and control row, messages, and the running account totals. The
// end-of-shift runs use them, and so does the purchase posting.
//
// A run opens the tables once (BatCon.DB exclusively, so that one run at a
// time posts into the books), reads what the routines look up (users, salesman
// groups, accounts, stock codes, periods, the totals' rows, the documents
// already posted), and finishes first whatever an interrupted run left in the
// posting journal (PostingJournal.h). The routines then gather the rows of one
// document, payment or batch closing, and commit() writes them as one unit:
// into the journal first, then into the tables, then the database mark of what
// was posted. Nothing is written for a document that is skipped: every check is
// made before its first row.
//
// The account totals a batch's lines move are added up per account and period
// and moved when the batch closes, with its balancing line: one edit of each
// total per batch instead of one per line, and the same totals at the end.
//
// Settings of section LMSetup are read and checked when the posting is made; a
// number the routines need that is not one raises LedgerError naming the
// setting, before anything is written.

#include "core/Money.h"
#include "ledger/LedgerPostingState.h"
#include "ledger/PostingJournal.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class ExtractList;
class IniFile;
class ParadoxTable;
class Prompt;
class TLMData;

// A sale line as the posting reads it from invoiceitem_db.
struct SaleLineToPost {
    QString description;
    QString lmStockNo;
    Money qty;
    Money price;
    Money discount;
    bool complete = true; // Price, Qty and Discount all set (none null)
};

// A sales document as the posting reads it from invoice_db.
struct SaleToPost {
    qlonglong nr = 0;
    qlonglong invNo = 0;
    int branchNo = 0; // null as 0
    QString invClose;
    QString invoiceType;
    QString invBy;
    QString glDebNo;
    QString clientName, clientAdr1, clientAdr2, clientAdr3, clientPCode, clientTelC, clientEMail;
    QString refNo;
    QString shiftSet;
    bool shiftSetNull = false;
    int invDate = 0;
    Money invTotal;
    Money ammTendered;
    Money premium;
    std::vector<SaleLineToPost> lines;

    // "N" + BranchNo + InvNo: the ledger's document reference and the invoice's mark.
    QString reference() const;
    // BranchNo "/" InvNo: how the error list names the invoice.
    QString listName() const;
};

// The error list's entry: the quoted fields, then the unquoted ones. Quotes
// inside a value are doubled, as in any CSV file.
QString ErrorListEntry(const QString &name, const QString &message, const QString &user, const QStringList &unquoted = {});
// The list's first line.
QString ErrorListHeader();

// The settings of section LMSetup the routines use, read once.
struct LedgerPostingSettings {
    QString cashDebNo;         // LMCashDebNo
    int batchType = 0;         // LMBatchTypeId
    int bankAccount = 0;       // LMBankNo
    QString batchSettingsError; // purchases: why those two are no numbers (a batch cannot be closed)
    int taxId = 0;             // LMTaxId, 0 when not a number
    int inputTaxId = 0;        // LMInputTaxId, 0 when not a number
    int salesAccount = 0;      // LMSalesAccountId, the same
    int costOfSales = 0;       // LMCostofSalesId
    int stockControl = 0;      // LMStockControlId
    QString layBuyDebAccNo;    // LMLayBuyDebAccNo
    QString layBuyCredAccNo;   // LMLayBuyCredAccNo
    std::optional<int> debtorControl;   // LMDebCntrlAccID, when set
    std::optional<int> creditorControl; // LMCrdCntrlAccID, when set
    double vat = 14;           // Settings/Vat
    QString dateFormat;        // LMDateFormat

    // Raises LedgerError naming the setting that is not a number. Purchases write
    // no transactions: for them the batch settings are only needed to close a
    // batch an interrupted end of shift left open.
    static LedgerPostingSettings Read(const IniFile &settings, bool forPurchases = false);
    // LMLayBuyCredAccNo as an account number; raises LedgerError when it is not one.
    int layBuyCreditAccount() const;
};

struct PostingSources {
    QSqlDatabase db;
    IniFile &settings;
    TLMData &lm;
    Prompt &prompt;
    ExtractList &errors;
};

// A ledger stock item as the posting knows it (Stock.DB).
struct LedgerStockItem {
    int id = 0;
    QString code;
    QString description;
    QString extraDesc;
    double price1 = 0;
    double price2 = 0;
};

// A document header as the posting writes it (sales and purchases alike); its
// texts become messages.
struct DocumentHeader {
    int doc = 0;
    int user = 0;
    QString reference;
    int type = 10;
    int account = 0;
    QString invoiceType;
    int salesman = 0;
    QString refNo;
    QString adr1, adr2, adr3, postalCode, name, cell, email;
    QDate date;
    Money total;
    Money tax;
};

class LedgerPosting {
public:
    explicit LedgerPosting(const PostingSources &sources, bool forPurchases = false);
    ~LedgerPosting();
    LedgerPosting(const LedgerPosting &) = delete;
    LedgerPosting &operator=(const LedgerPosting &) = delete;

    const LedgerPostingSettings &settings() const { return m_settings; }
    const PostingSources &sources() const { return m_src; }
    LedgerPostingState &state();

    // True when Tax.DB lists LMTaxId (the connection is open).
    bool taxAccountListed();
    // Opens the tables, reads the look-ups and finishes an interrupted run. The
    // ledger connection is open. Raises LedgerError.
    void open();
    // The run ended: the last marks are set, unused numbers given back and the
    // journal emptied. Every batch that got lines must have been closed.
    void finish();
    // The run stopped with an error: the marks of what is in the ledger are set
    // where the database still answers; the journal keeps the rest.
    void abandon() noexcept;

    // --- the routines ----------------------------------------------------------
    // The WPeriodID of the first period (in table order) that holds the date; 0 when none does.
    int PeriodForDate(const QDate &date) const;
    // A message row with the text (kept to 35 characters); its WMessageID.
    int AddLedgerMessage(const QString &text);
    // Adds the amount to the account's actual total of the current period and,
    // for periods below 14, of period 0 (when the batch closes); debtors and
    // creditors move their control account's too. False when the account has no
    // actual total for the period.
    bool AddToAccountTotals(int account, double amount);
    // A transaction line of the current batch: an ordinary line on the account
    // for minus the amount, or for "********" the balancing line on the bank for
    // the amount. "Ammount not added to Account Totals" when the totals lack the account.
    void PostLedgerTransaction(const QString &reference, const QString &accountText, double amount, const QDate &date);
    // Takes the next batch number.
    void OpenLedgerBatch();
    // The control row of the current batch.
    void CloseLedgerBatch();
    // 16 "Cash", 8 "CreditCard", 1 anything else.
    static int LedgerPaymentType(const QString &invoiceType);
    // Gathers the document's header and lines; false, with the error list's entries
    // and nothing gathered, when the document is skipped.
    bool PostSalesDocument(const SaleToPost &sale, const QString &reference, const QDate &date);
    // The account of the document PostSalesDocument gathered last.
    int documentAccount() const { return m_documentAccount; }

    // --- units -----------------------------------------------------------------
    // Writes what was gathered since the last commit as one unit. date and
    // batchAmount are what the batch's balancing line takes from it.
    void commit(const QDate &date, Money batchAmount, std::optional<PostingMark> mark);
    // The balancing line for the batch's total (dated date), the batch's control
    // row, as one unit.
    void BalanceAndCloseBatch(Money total, const QDate &date);
    // Drops what was gathered.
    void discard();
    // The ledger user of a program user's name, or nothing.
    std::optional<int> ledgerUser(const QString &name) const;
    void addError(const QString &entry);

    // The journal's path (for messages and tests).
    QString journalPath() const;

    // --- what the purchase routines build their units with -----------------------
    enum class IdKind { Message, Document, Transaction, Account, Stock };
    int newId(IdKind kind);
    // A row, an edit of a row and a code written back into the database, each
    // tried on the table before it is kept (LedgerError: a value it cannot hold).
    void gatherRow(ParadoxTable &table, const QList<QPair<QString, QVariant>> &values);
    void gatherEdit(ParadoxTable &table, const QList<QPair<QString, QVariant>> &key, const QList<QPair<QString, QVariant>> &values);
    void gatherWriteBack(const DatabaseWriteBack &writeBack);
    // The header row with the messages of its texts.
    void gatherDocumentHeader(const DocumentHeader &header);
    // Writes what was gathered as one unit of no batch.
    void commitUnbatched(std::optional<PostingMark> mark);
    // A mark set with the next ones, for a document whose rows are in the ledger already.
    void markOnly(const PostingMark &mark);
    // The dataset of creditor.DB the units write (not linked to an account).
    ParadoxTable &creditorTable();
    // Look-ups, kept up to date with every unit written.
    std::optional<int> salesmanGroup(const QString &name) const;
    std::optional<int> creditorAccount(const QString &code) const; // an account of type 2 with that code
    bool hasAccountCode(const QString &code) const;                 // any account with that code
    const LedgerStockItem *stockItem(const QString &code) const;    // the first by WStockID
    // A document of type (10 sales, 12 purchases) with this reference.
    bool hasDocument(const QString &reference, int type) const;

private:
    struct Lookups;
    struct IdPool {
        const char *counter;
        int block;
        int next = 0;
        int end = 0;
    };

    int takeId(IdPool &pool);
    void addRow(ParadoxTable &table, const QList<QPair<QString, QVariant>> &values);
    bool addTotal(int account, int period, double amount);
    void loadLookups();
    void recover();
    void apply(LedgerUnit &unit, bool recovering);
    void learn(ParadoxTable &table, const LedgerRow &row);
    void applyEdit(const LedgerEdit &edit);
    void applyWriteBack(const DatabaseWriteBack &writeBack);
    void applyTotals(LedgerUnit &unit, bool recovering);
    bool rowPresent(ParadoxTable &table, const LedgerRow &row);
    ParadoxTable &dataset(const QString &name) const;
    void queueMark(int unitId, const PostingMark &mark);
    void flushMarks();
    std::optional<int> stockId(const QString &code);
    Money itemSum(const SaleToPost &sale) const;

    PostingSources m_src;
    LedgerPostingSettings m_settings;
    std::unique_ptr<Lookups> m_look;
    std::unique_ptr<PostingJournal> m_journal;
    LedgerUnit m_pending;
    int m_documentAccount = 0;
    std::vector<std::pair<int, PostingMark>> m_marks; // committed units whose marks wait
    std::vector<PostingMark> m_held;                  // marks for another database
    std::vector<IdPool> m_pools;
    QHash<int, QList<TotalsChange>> m_deferred; // by batch: the totals its lines move when it closes
    int m_openBatchUnits = 0; // units of the current batch since it was opened
    bool m_open = false;
    bool m_forPurchases = false;
    std::unique_ptr<ParadoxTable> m_creditors;
};
