/*
 * Runs bulk corrections on the workstation's invoices, transfers and payments, each inside one
 * transaction. The fixed statement lists go through RunAsOne, while the runs that work record by
 * record lock their rows first and report through Progress. Where several statements depend on the
 * same state, their order matters, because a document's state is also how its lines are found.
 */
#include "RepairRuns.h"

#include "ExchangeSql.h"
#include "core/Database.h"
#include "core/DocumentStates.h"
#include "core/Prompt.h"

#include <QSqlQuery>

#include <initializer_list>

namespace {

const QString kProcessing = QStringLiteral("Processing!!");

// The statements in order, one unit; the rows the first one changed.
int RunAsOne(const QSqlDatabase &db, std::initializer_list<const char *> statements)
{
    // The count comes from the first statement alone, so the one whose rows should be reported
    // must lead the list. If it changes 5 documents and the second 12 lines, the result is 5.
    Transaction t(db);
    int first = -1;
    for (const char *sql : statements) {
        const int changed = RunSql(db, QString::fromLatin1(sql)).numRowsAffected();
        if (first < 0)
            first = changed;
    }
    t.commit();
    return first;
}

// Progress that is closed however the run ends.
class Progress {
public:
    explicit Progress(Prompt &prompt) : m_prompt(prompt) {}
    ~Progress() { m_prompt.progressDone(); }
    // A copy would close the same progress display a second time when it is destroyed.
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    void show(int done, int total) { m_prompt.progress(kProcessing, done, total); }

private:
    Prompt &m_prompt;
};

} // namespace

int MarkSalesNotPosted(const QSqlDatabase &db)
{
    return RunAsOne(db, {"Update invoice_db set ShiftSet = '' where Invclose = 'Close'"});
}

int MarkPurchasesNotPosted(const QSqlDatabase &db)
{
    // The documents come first so that the result counts invoices and not lines. Neither statement
    // changes Invclose, so the lines can still be found through it.
    return RunAsOne(db, {"Update invoice_db set ShiftSet = '' where Invclose = 'PurcC'",
                         "Update invoiceitem_db set StockNo = 0 where LinkID in (select Nr from invoice_db where Invclose = 'PurcC')"});
}

int MarkLayBuysNotPosted(const QSqlDatabase &db)
{
    return RunAsOne(db, {"Update invoice_db set ShiftSet = '' where Invclose = 'LaybC'", "Update trans_db set ShiftSet = null"});
}

int ResetTransfers(const QSqlDatabase &db)
{
    return RunAsOne(db, {"Update stocktrnsfer_db set Sync = null", "Update stocktrnsfer_db set Closed = 'False'",
                         "Update stocktrnsferitem_db set Transfered = null, Generation = Generation + 1"});
}

int OpenAllPurchases(const QSqlDatabase &db)
{
    Transaction t(db);
    // Must run before the state changes: once the invoices are PurcO, this subquery would no
    // longer find their lines.
    RunSql(db, QStringLiteral("Update invoiceitem_db set StockNo = 0 where LinkID in (select Nr from invoice_db where Invclose = 'PurcC')"));
    // The count is taken from the second statement, which is why this run does not use RunAsOne.
    const int opened = RunSql(db, QStringLiteral("Update invoice_db set Invclose = 'PurcO' where Invclose = 'PurcC'")).numRowsAffected();
    // Matches every open purchase invoice, including those open before this run, but the latter
    // are not in the returned count.
    RunSql(db, QStringLiteral("Update invoice_db set ShiftSet = '' where Invclose = 'PurcO'"));
    t.commit();
    return opened;
}

int RemoveOpenDocuments(const QSqlDatabase &db, const QString &state, Prompt &prompt)
{
    // Declared before the transaction and so destroyed after it: on an error the transaction ends
    // first and the display closes last.
    Progress progress(prompt);
    Transaction t(db);
    // The documents in the state as stored, locked: a till closing one meanwhile
    // waits, and one closed before is not taken.
    const QList<qlonglong> docs = Numbers(db, QStringLiteral("SELECT `Nr` FROM invoice_db WHERE `InvClose` = ? ORDER BY `Nr` FOR UPDATE"),
                                          {state});
    const int total = int(docs.size());
    progress.show(0, total);
    int done = 0;
    for (const qlonglong nr : docs) {
        // Lines go before their document, so no line is left pointing at a deleted number.
        RunSql(db, QStringLiteral("DELETE FROM invoiceitem_db WHERE `LinkID` = ?"), {nr});
        RunSql(db, QStringLiteral("DELETE FROM invoice_db WHERE `Nr` = ?"), {nr});
        progress.show(++done, total);
    }
    t.commit();
    return done;
}

int FixLayBuyDates(const QSqlDatabase &db, Prompt &prompt)
{
    Progress progress(prompt);
    Transaction t(db);
    struct LayBuy {
        qlonglong nr;
        QVariant invNo;
        QVariant date;
        qlonglong branch;
    };
    QList<LayBuy> layBuys;
    // A NULL branch number is read as 0 here and in the payment lookup, so records stored either
    // way still match.
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT `Nr`, `InvNo`, `InvDate`, COALESCE(`BranchNo`, 0) FROM invoice_db WHERE `InvClose` = ? ORDER BY `Nr` FOR UPDATE"),
                         {DocState::LaybC});
    while (q.next())
        layBuys << LayBuy{q.value(0).toLongLong(), q.value(1), q.value(2), q.value(3).toLongLong()};
    const int total = int(layBuys.size());
    progress.show(0, total);
    int changed = 0;
    int done = 0;
    for (const LayBuy &l : layBuys) {
        // The lay-buy's payments, as the lay-buy screen finds them: its number and
        // its branch (a head office holds the branches' lay-buys beside its own).
        const QVariant last = SqlValue(db, QStringLiteral("SELECT `Date` FROM trans_db WHERE `LinkID` = ? AND COALESCE(`BranchNo`, 0) = ? "
                                                          "ORDER BY `Date` DESC, `Nr` DESC LIMIT 1"),
                                       {l.invNo, l.branch});
        // Without payments there is no valid value and the date stays. Dates are compared as text,
        // and an equal one is neither written nor counted.
        if (last.isValid() && last.toString() != l.date.toString()) {
            RunSql(db, QStringLiteral("UPDATE invoice_db SET `InvDate` = ? WHERE `Nr` = ?"), {last, l.nr});
            ++changed;
        }
        // Progress advances for every lay-buy looked at, while the result counts only changed
        // ones: 10 read and 3 redated shows 10 of 10 and returns 3.
        progress.show(++done, total);
    }
    t.commit();
    return changed;
}
