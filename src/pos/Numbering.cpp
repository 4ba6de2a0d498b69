#include "Numbering.h"

#include "DocumentCodes.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "core/NativeSql.h"

#include <optional>

namespace {

struct CounterDef {
    QString column;
    QString highestSql; // the highest number stored in the counter's states
};

const CounterDef &definition(Counter c)
{
    // Read backwards along the number's index: the first row in a counted state is the highest.
    static const CounterDef sales{QStringLiteral("InvNo"),
                                  QStringLiteral("SELECT InvNo FROM invoice_db WHERE InvClose IN ('Close', 'LaybC', 'LaybO') "
                                                 "ORDER BY InvNo DESC LIMIT 1")};
    static const CounterDef purchase{QStringLiteral("PurchaseInvNo"),
                                     QStringLiteral("SELECT InvNo FROM invoice_db WHERE InvClose IN ('PurcC', 'PurcO') "
                                                    "ORDER BY InvNo DESC LIMIT 1")};
    return c == Counter::Sales ? sales : purchase;
}

qlonglong assign(const QSqlDatabase &db, qlonglong documentNr, Counter counter)
{
    std::optional<Transaction> unit;
    if (!Transaction::isOpenOn(db))
        unit.emplace(db);
    // The document row is locked too: a second workstation numbering the same document waits here.
    const QVariant current = NativeSql::value(db, QStringLiteral("SELECT InvNo FROM invoice_db WHERE Nr = ? FOR UPDATE"), {documentNr});
    if (!current.isValid())
        throw DatabaseError(QStringLiteral("The document no longer exists."));
    qlonglong number = current.toLongLong();
    if (number == 0) {
        number = TakeNextNumber(db, counter);
        NativeSql::exec(db, QStringLiteral("UPDATE invoice_db SET InvNo = ? WHERE Nr = ?"), {number, documentNr});
    }
    if (unit)
        unit->commit();
    return number;
}

} // namespace

qlonglong LockCounter(const QSqlDatabase &db, Counter counter)
{
    const QVariant stored = NativeSql::value(
        db, QStringLiteral("SELECT %1 FROM global_db WHERE Nr = 1 FOR UPDATE").arg(definition(counter).column));
    if (!stored.isValid())
        throw DatabaseError(QStringLiteral("The counters row of global_db is missing."));
    return stored.toLongLong();
}

qlonglong RaiseCounter(const QSqlDatabase &db, Counter counter, qlonglong lockedValue)
{
    // The counter was read locked and current; every workstation that took a number
    // raised it before committing, so the stored numbers only matter for a counter
    // that fell behind (documents numbered elsewhere).
    const CounterDef &def = definition(counter);
    const qlonglong highest = NativeSql::value(db, def.highestSql).toLongLong();
    const qlonglong next = std::max(lockedValue, highest) + 1;
    if (next > kHighestDocumentNumber)
        throw DatabaseError(QStringLiteral("The document numbers are used up: %1 is the highest the database can hold.")
                                .arg(kHighestDocumentNumber));
    NativeSql::exec(db, QStringLiteral("UPDATE global_db SET %1 = ? WHERE Nr = 1").arg(def.column), {next});
    return next;
}

qlonglong TakeNextNumber(const QSqlDatabase &db, Counter counter)
{
    return RaiseCounter(db, counter, LockCounter(db, counter));
}

qlonglong AssignInvoiceNumber(const QSqlDatabase &db, qlonglong documentNr)
{
    return assign(db, documentNr, Counter::Sales);
}

qlonglong AssignPurchaseNumber(const QSqlDatabase &db, qlonglong documentNr)
{
    return assign(db, documentNr, Counter::Purchase);
}
