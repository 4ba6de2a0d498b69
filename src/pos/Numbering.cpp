#include "Numbering.h"

#include "DocumentCodes.h"

#include "core/Database.h"
#include "core/Errors.h"

#include <optional>

namespace {

struct CounterDef {
    const char *column;
    QStringList states;
};

CounterDef definition(Counter c)
{
    if (c == Counter::Sales)
        return {"InvNo", {DocState::Close, DocState::LaybC, DocState::LaybO}};
    return {"PurchaseInvNo", {DocState::PurcC, DocState::PurcO}};
}

int assign(const QSqlDatabase &db, qlonglong documentNr, Counter counter)
{
    std::optional<Transaction> unit;
    if (!Transaction::isOpenOn(db))
        unit.emplace(db);
    // The document row is locked too: a second workstation closing the same sale waits here.
    const QVariant current = SqlValue(db, QStringLiteral("SELECT InvNo FROM invoice_db WHERE Nr = ? FOR UPDATE"), {documentNr});
    if (!current.isValid())
        throw DatabaseError(QStringLiteral("The document no longer exists."));
    int number = current.toInt();
    if (number == 0) {
        number = TakeNextNumber(db, counter);
        RunSql(db, QStringLiteral("UPDATE invoice_db SET InvNo = ? WHERE Nr = ?"), {number, documentNr});
    }
    if (unit)
        unit->commit();
    return number;
}

} // namespace

int TakeNextNumber(const QSqlDatabase &db, Counter counter)
{
    const CounterDef def = definition(counter);
    const QString column = QString::fromLatin1(def.column);
    // The counter is read locked and current; every workstation that took a number
    // raised it before committing, so the plain read of the stored numbers below
    // only has to repair a counter that fell behind (documents numbered elsewhere).
    const QVariant stored = SqlValue(db, QStringLiteral("SELECT %1 FROM global_db WHERE Nr = 1 FOR UPDATE").arg(column));
    if (!stored.isValid())
        throw DatabaseError(QStringLiteral("The counters row of global_db is missing."));
    const int highest = SqlValue(db, QStringLiteral("SELECT COALESCE(MAX(InvNo), 0) FROM invoice_db WHERE InvClose IN (%1)")
                                         .arg(QStringList(def.states.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                                 QVariantList(def.states.cbegin(), def.states.cend()))
                            .toInt();
    const int next = std::max(stored.toInt(), highest) + 1;
    RunSql(db, QStringLiteral("UPDATE global_db SET %1 = ? WHERE Nr = 1").arg(column), {next});
    return next;
}

int AssignInvoiceNumber(const QSqlDatabase &db, qlonglong documentNr)
{
    return assign(db, documentNr, Counter::Sales);
}

int AssignPurchaseNumber(const QSqlDatabase &db, qlonglong documentNr)
{
    return assign(db, documentNr, Counter::Purchase);
}
