/*
 * Brings the head office's stock rows in line with the ledger's stock table, and sends one local
 * item's texts and selling prices the other way. The sync copies the ledger table into memory,
 * closes it, loads the local rows into LocalStock and then walks the ledger items; the number of
 * local rows with the item's code decides between an update, an insert, and a delete followed by
 * an insert. StockWriter sends those statements in shared transactions, while the loop itself
 * keeps LocalStock in step. The ledger connection stays open through the run and is closed on the
 * normal and the error path.
 */
#include "ledger/StockSync.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/Prompt.h"
#include "ledger/LMDataMod.h"
#include "ledger/LedgerError.h"
#include "ledger/PurchasePosting.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>

#include <map>
#include <vector>

namespace {

const QString kDidntFinish = QStringLiteral("Stock Sync didn't finish, with an error, Please Try Again or contact support!");
// A longer model number is left out rather than cut, both in Changes and for a new item.
constexpr int kModelNoWidth = 20; // stock_db.ModelNo
constexpr int kRowsPerTransaction = 500;

// A ledger price without VAT as the till keeps it.
Money TillPrice(double ledgerPrice)
{
    // Multiplied first and rounded once at the end: at the factor 1.14 a ledger price of 95.00
    // becomes 108.30.
    return Money::rounded(static_cast<long double>(ledgerPrice) * (100 + kVatPercent) / 100);
}

struct LedgerItem {
    QString code, barcode, description, extra;
    double qty = 0, reorder = 0, price1 = 0, price2 = 0, cost = 0;
};

// One stock_db row as read or inserted. Quantities are held as Money as well, so both sides
// compare at the same precision. A row deleted during the run is flagged gone and stays in the
// list, because the index by code refers to positions.
struct LocalItem {
    qlonglong nr = 0;
    QString description, extra, barcode;
    Money cost, price, price2, alert, qty, startingQty;
    bool gone = false;
};

std::vector<LedgerItem> ReadLedgerItems(ParadoxTable &t)
{
    std::vector<LedgerItem> items;
    items.reserve(size_t(t.recordCount()));
    for (int r = 0; r < t.recordCount(); ++r) {
        LedgerItem i;
        i.code = t.value(r, QStringLiteral("SStockCode")).toString();
        i.barcode = t.value(r, QStringLiteral("SBarCodeNumber")).toString();
        i.description = t.value(r, QStringLiteral("SDescription")).toString();
        i.extra = t.value(r, QStringLiteral("SExtraDesc")).toString();
        i.qty = t.value(r, QStringLiteral("FQtyOnHand")).toDouble();
        i.reorder = t.value(r, QStringLiteral("FReorderQty")).toDouble();
        i.price1 = t.value(r, QStringLiteral("FSellingPrice1")).toDouble();
        i.price2 = t.value(r, QStringLiteral("FSellingPrice2")).toDouble();
        i.cost = t.value(r, QStringLiteral("FUnitCost")).toDouble();
        items.push_back(i);
    }
    return items;
}

// The head office's items by code (rows without a code take part in nothing).
class LocalStock {
public:
    explicit LocalStock(const QSqlDatabase &db)
    {
        QSqlQuery q = RunSql(db, QStringLiteral("SELECT Nr, LMStockNo, Description, ExtraDescr, Barcode, CostPrice, SalesPrice, SalesPrice2, "
                                                "AlertQty, Qty, StartingQty FROM stock_db WHERE BranchNo IS NULL ORDER BY Nr"));
        while (q.next()) {
            // A null code is skipped here; an empty one is indexed, but the sync does not look it
            // up.
            if (q.value(1).isNull())
                continue;
            LocalItem i;
            i.nr = q.value(0).toLongLong();
            i.description = q.value(2).toString();
            i.extra = q.value(3).toString();
            i.barcode = q.value(4).toString();
            i.cost = Money::fromVariant(q.value(5));
            i.price = Money::fromVariant(q.value(6));
            i.price2 = Money::fromVariant(q.value(7));
            i.alert = Money::fromVariant(q.value(8));
            i.qty = Money::fromVariant(q.value(9));
            i.startingQty = Money::fromVariant(q.value(10));
            m_byCode[q.value(1).toString()].push_back(int(m_items.size()));
            m_items.push_back(i);
        }
    }
    // Gives the rows of the code that still exist. The pointers hold until the next add(), which
    // may reallocate m_items, so the sync is done with them before it adds. An unknown code gives
    // an empty list without an entry being made for it.
    std::vector<LocalItem *> of(const QString &code)
    {
        std::vector<LocalItem *> out;
        for (const int i : m_byCode.value(code))
            if (!m_items[size_t(i)].gone)
                out.push_back(&m_items[size_t(i)]);
        return out;
    }
    // Makes a row inserted in this run findable, so that a second ledger item with the same code
    // is compared with it instead of creating another.
    void add(const QString &code, const LocalItem &item)
    {
        m_byCode[code].push_back(int(m_items.size()));
        m_items.push_back(item);
    }

private:
    std::vector<LocalItem> m_items;
    QHash<QString, QList<int>> m_byCode;
};

// Writes the changes, a few hundred rows to a transaction: what is written stays
// when a later row fails. A row's update names only the columns that changed, so
// that a sale on another till meanwhile keeps its quantity.
class StockWriter {
public:
    explicit StockWriter(QSqlDatabase db) : m_db(std::move(db)) {}
    // Does not call commit(): after 1,200 statements two groups of 500 are committed and the last
    // 200 wait for the sync's own commit().
    ~StockWriter() = default;

    // Builds one assignment per changed column with the value as a parameter; Nr is bound last,
    // for the WHERE. The list must not be empty, or the statement would have no assignment.
    void update(qlonglong nr, const QList<QPair<QString, QVariant>> &set)
    {
        QString sql = QStringLiteral("UPDATE stock_db SET ");
        QVariantList values;
        for (int i = 0; i < set.size(); ++i) {
            sql += (i ? QStringLiteral(", ") : QString()) + QuoteIdentifier(set[i].first) + QStringLiteral(" = ?");
            values << set[i].second;
        }
        values << nr;
        run(sql + QStringLiteral(" WHERE Nr = ?"), values);
    }
    // The thirteen values must come in the order of the column list; the last two columns are
    // fixed in the statement.
    qlonglong insert(const QVariantList &values)
    {
        run(QStringLiteral("INSERT INTO stock_db (DateCreated, DateChanged, Qty, StartingQty, AlertQty, CostPrice, SalesPrice, SalesPrice2, "
                           "LMStockNo, Barcode, Description, ModelNo, ExtraDescr, NonStockItem, Changed) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'False', 'N')"),
            values);
        // The id is kept per connection, so inserts from other tills do not affect it, and a
        // commit inside run() does not clear it.
        return SqlValue(m_db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }
    // Needs at least one item, since an empty IN list is not valid; three items give IN (?,?,?).
    // The rows go from the database only: the caller marks them gone in LocalStock.
    void remove(const std::vector<LocalItem *> &items)
    {
        QString in;
        QVariantList values;
        for (const LocalItem *i : items) {
            in += in.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
            values << i->nr;
        }
        run(QStringLiteral("DELETE FROM stock_db WHERE Nr IN (%1)").arg(in), values);
    }
    void commit()
    {
        if (m_transaction)
            m_transaction->commit();
        m_transaction.reset();
        m_rows = 0;
    }

private:
    void run(const QString &sql, const QVariantList &values)
    {
        // Opened by the first statement, so a sync without changes starts no transaction.
        if (!m_transaction)
            m_transaction = std::make_unique<Transaction>(m_db);
        RunSql(m_db, sql, values);
        // Counted after the statement succeeded; on an error the open group stays for the handler
        // in the sync to commit.
        if (++m_rows >= kRowsPerTransaction)
            commit();
    }

    QSqlDatabase m_db;
    std::unique_ptr<Transaction> m_transaction;
    int m_rows = 0;
};

// What differs between a local item and its ledger item, as the local row takes it.
QList<QPair<QString, QVariant>> Changes(const LocalItem &local, const LedgerItem &ledger)
{
    // An empty result means that nothing is written, not even a new date of change.
    QList<QPair<QString, QVariant>> set;
    if (local.description != ledger.description) {
        set.append({QStringLiteral("Description"), ledger.description});
        // Looked at only when the description changes; without a usable number the old ModelNo
        // stays.
        if (const std::optional<QString> model = ModelNumberOf(ledger.description); model && model->size() <= kModelNoWidth)
            set.append({QStringLiteral("ModelNo"), *model});
    }
    if (local.extra != ledger.extra)
        set.append({QStringLiteral("ExtraDescr"), ledger.extra});
    if (local.barcode != ledger.barcode)
        set.append({QStringLiteral("Barcode"), ledger.barcode});
    // Compared after rounding, so that digits beyond the till's precision do not cause an update
    // on every run. The value travels as text, not as a double.
    const auto money = [&](const char *column, Money now, Money wanted) {
        if (now != wanted)
            set.append({QLatin1String(column), wanted.toString()});
    };
    money("CostPrice", local.cost, TillPrice(ledger.cost));
    money("SalesPrice", local.price, TillPrice(ledger.price1));
    money("SalesPrice2", local.price2, TillPrice(ledger.price2));
    money("AlertQty", local.alert, Money::rounded(ledger.reorder));
    // Both quantities follow the quantity on hand: with 12 in the ledger, a local item at 10 that
    // started with 15 gets 12 in both columns.
    const Money qty = Money::rounded(ledger.qty);
    money("Qty", local.qty, qty);
    money("StartingQty", local.startingQty, qty);
    return set;
}

} // namespace

std::optional<QString> ModelNumberOf(const QString &description)
{
    // A closing bracket counts only after an opening one, and later brackets replace earlier ones:
    // "Iron (220V) (X5)" gives "X5", while "a) Iron" leaves both positions at -1 and gives
    // nothing.
    qsizetype open = -1, close = -1;
    for (qsizetype i = 0; i < description.size(); ++i) {
        if (description[i] == QLatin1Char('('))
            open = i;
        else if (description[i] == QLatin1Char(')') && open >= 0)
            close = i;
    }
    if (open < 0 || close < 0)
        return std::nullopt;
    // With a last "(" that is not closed, as in "Iron (X5) (new", the result is an empty text,
    // which the callers treat as a number that is present.
    return close > open ? description.mid(open + 1, close - open - 1) : QString();
}

StockSyncResult SyncStockFromLedger(const PostingSources &src, int rights)
{
    StockSyncResult result;
    if (rights < 4) {
        src.prompt.tell(QStringLiteral("You don't have permision to go in here!"));
        return result;
    }
    if (!src.lm.CheckLedgerPath(src.prompt))
        return result;
    TLMData &lm = src.lm;
    const QString caption = QStringLiteral("Syncing LM Stock");
    // Declared outside the try, so that the handler can still commit the open group.
    StockWriter writer(src.db);
    try {
        lm.OpenLedgerConnection();
        lm.LmStockInstall.open();
        const std::vector<LedgerItem> ledger = ReadLedgerItems(lm.LmStockInstall);
        lm.LmStockInstall.close();
        result.ledgerItems = int(ledger.size());
        LocalStock local(src.db);
        const int today = TodayCode();
        const int total = int(ledger.size());
        src.prompt.progress(caption, 0, total);
        QElapsedTimer shown;
        shown.start();
        for (size_t i = 0; i < ledger.size(); ++i) {
            const LedgerItem &item = ledger[i];
            // An item without a code names no local item: matched, it would take
            // every local item that has none for its duplicates.
            std::vector<LocalItem *> mine = item.code.isEmpty() ? std::vector<LocalItem *>{} : local.of(item.code);
            if (item.code.isEmpty())
                ++result.withoutCode;
            if (mine.size() > 1) {
                // The same code held more than once: none of them is the ledger's; made afresh.
                writer.remove(mine);
                for (LocalItem *m : mine)
                    m->gone = true;
                result.duplicatesRemoved += int(mine.size());
                // Emptied, so that the item falls through to the insert below: three duplicates
                // count as three removed and one created.
                mine.clear();
            }
            // Keeps an item without a code from being inserted as new.
            if (item.code.isEmpty()) {
            } else if (!mine.empty()) {
                QList<QPair<QString, QVariant>> set = Changes(*mine.front(), item);
                if (!set.isEmpty()) {
                    set.append({QStringLiteral("DateChanged"), today});
                    writer.update(mine.front()->nr, set);
                    ++result.updated;
                }
            } else {
                const Money qty = Money::rounded(item.qty);
                const std::optional<QString> model = ModelNumberOf(item.description);
                LocalItem made;
                made.description = item.description;
                made.extra = item.extra;
                made.barcode = item.barcode;
                made.cost = TillPrice(item.cost);
                made.price = TillPrice(item.price1);
                made.price2 = TillPrice(item.price2);
                made.alert = Money::rounded(item.reorder);
                made.qty = made.startingQty = qty;
                // In the order of insert()'s columns; today serves as both dates, and a missing or
                // overlong model number goes in as null.
                made.nr = writer.insert({today, today, qty.toString(), qty.toString(), made.alert.toString(), made.cost.toString(),
                                         made.price.toString(), made.price2.toString(), item.code, item.barcode, item.description,
                                         model && model->size() <= kModelNoWidth ? QVariant(*model) : QVariant(), item.extra});
                local.add(item.code, made);
                ++result.created;
            }
            // The window keeps repainting; the count is shown a few times a second.
            if (shown.elapsed() >= 100 || i + 1 == ledger.size()) {
                src.prompt.progress(caption, int(i) + 1, total);
                shown.restart();
            }
        }
        writer.commit();
        src.prompt.progressDone();
        lm.CloseLedgerConnection();
    } catch (...) {
        // What was written before the error stays (a refused statement takes
        // only itself back; a lost connection or a deadlock took the rest).
        try {
            // A second error is dropped here so that the bare throw below passes on the first one.
            writer.commit();
        } catch (const MostrelError &) {
        }
        src.prompt.progressDone();
        lm.CloseLedgerConnection();
        src.prompt.tell(kDidntFinish);
        throw;
    }
    src.prompt.tell(QStringLiteral("Finished with Sync"));
    return result;
}

bool UpdateLedgerStockItem(TLMData &lm, const QSqlDatabase &db, Prompt &prompt, qlonglong stockNr)
{
    // Read before the ledger is opened, so that a missing item leaves no connection to close.
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT LMStockNo, Description, ExtraDescr, SalesPrice, SalesPrice2 FROM stock_db WHERE Nr = ?"),
                         {stockNr});
    if (!q.next())
        throw LedgerError(QStringLiteral("The stock item is no longer in the database; nothing was sent to Ledmoor."));
    const QString code = q.value(0).toString();
    const LocalStockItem local{q.value(1).toString(), q.value(2).toString(), Money::fromVariant(q.value(3)), Money::fromVariant(q.value(4))};
    lm.OpenLedgerConnection();
    bool written = false;
    try {
        ParadoxTable &t = lm.LMStockTable;
        t.open();
        if (!t.locate(QStringLiteral("SStockCode"), code)) {
            lm.CloseLedgerConnection();
            prompt.tell(QStringLiteral("Ledmoor stock item not found, You can't create a LM stock item from here create a purchase invoice"));
            return false;
        }
        // The ledger's present values go in beside the local ones; fields not among the returned
        // changes are not set.
        LedgerStockItem item;
        item.description = t.text(QStringLiteral("SDescription"));
        item.extraDesc = t.text(QStringLiteral("SExtraDesc"));
        item.price1 = t.number(QStringLiteral("FSellingPrice1"));
        item.price2 = t.number(QStringLiteral("FSellingPrice2"));
        const QList<QPair<QString, QVariant>> changes = LedgerStockChanges(item, local);
        if (!changes.isEmpty()) {
            t.edit();
            for (const auto &[field, value] : changes)
                t.setValue(field, value);
            t.post();
            written = true;
        }
    } catch (...) {
        lm.LMStockTable.cancel();
        lm.CloseLedgerConnection();
        throw;
    }
    lm.CloseLedgerConnection();
    return written;
}
