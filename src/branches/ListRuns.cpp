/*
 * Ages the open lay-buys in bulk. AgeAll locks and reads their rows inside a transaction, Age
 * shifts the amounts of each one in memory, and the new buckets are written back by Nr before a
 * single commit. AgeLayBuys puts this inside a deadlock retry, so a repeated attempt starts from
 * freshly read rows and cannot age a lay-buy twice. The progress display is closed on success and
 * on error alike.
 */
#include "branches/ListRuns.h"

#include "core/Database.h"
#include "core/UnitOfWork.h"
#include "core/Money.h"
#include "core/Prompt.h"
#include "pos/DocumentCodes.h"

#include <QSqlQuery>

#include <vector>

namespace {

struct Buckets {
    qlonglong nr = 0;
    qlonglong invNo = 0;
    Money total;
    Money days30, days60, days90, days120;
};

// The first rule that fits.
void Age(Buckets &b, Money deposit)
{
    // At most one bucket moves in a run, tested from oldest to youngest. With days90 at 100 and
    // days30 at 50, the 100 replaces days120 and the 50 stays where it is.
    if (b.days90 > Money()) {
        b.days120 = b.days90;
        b.days90 = Money();
    } else if (b.days60 > Money()) {
        b.days90 = b.days60;
        b.days60 = Money();
    } else if (b.days30 > Money()) {
        b.days60 = b.days30;
        b.days30 = Money();
    } else {
        // Reached only when 30, 60 and 90 days hold nothing above zero. A total of 1000 with a
        // deposit of 200 adds 800 to days30; the next run moves that 800 to days60.
        b.days30 = b.days30 + b.total - deposit;
    }
}

int AgeAll(const QSqlDatabase &db, Prompt &prompt, const QString &caption)
{
    Transaction t(db);
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT Nr, InvNo, InvTotal, Days30, Days60, Days90, Days120 FROM invoice_db "
                                            "WHERE InvClose = ? ORDER BY Nr FOR UPDATE"),
                         {DocState::LaybO});
    std::vector<Buckets> layBuys;
    while (q.next())
        layBuys.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(), Money::fromVariant(q.value(2)),
                           Money::fromVariant(q.value(3)), Money::fromVariant(q.value(4)), Money::fromVariant(q.value(5)),
                           Money::fromVariant(q.value(6))});
    prompt.progress(caption, 0, int(layBuys.size()));
    int done = 0;
    for (Buckets &b : layBuys) {
        const QVariant deposit = SqlValue(db, QStringLiteral("SELECT Ammount FROM trans_db WHERE LinkID = ? AND Description = 'Deposit' "
                                                             "ORDER BY Nr LIMIT 1"),
                                          {b.invNo});
        Age(b, Money::fromVariant(deposit));
        RunSql(db, QStringLiteral("UPDATE invoice_db SET Days30 = ?, Days60 = ?, Days90 = ?, Days120 = ? WHERE Nr = ?"),
               {b.days30.toString(), b.days60.toString(), b.days90.toString(), b.days120.toString(), b.nr});
        prompt.progress(caption, ++done, int(layBuys.size()));
    }
    t.commit();
    return done;
}

} // namespace

int AgeLayBuys(const QSqlDatabase &db, Prompt &prompt)
{
    try {
        // Run again when the server rolled it back as a deadlock's victim.
        const int aged = RetryAfterDeadlock([&] { return AgeAll(db, prompt, QStringLiteral("Aging Lay Buys")); });
        prompt.progressDone();
        return aged;
    } catch (...) {
        prompt.progressDone();
        throw;
    }
}
