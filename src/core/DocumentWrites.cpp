/*
 * Decides from the locked database row whether a write to a document or its lines may go ahead.
 * LockDocument reads the stored state, and DocumentWriteAllowed turns state, kind of write and
 * rights into an acceptance or a refusal text. WriteDocument joins the two around a caller's
 * function, and GuardDocumentWrites does so as a check inside a dataset's own writes. The row lock
 * lasts only as long as the transaction, so check and write must share one.
 */
#include "DocumentWrites.h"

#include "Database.h"
#include "Dataset.h"
#include "DocumentStates.h"
#include "Errors.h"
#include "NativeSql.h"

#include <optional>

namespace {

bool isOpenInvoice(const QString &state)
{
    // LaybO does not count as open: lines of a lay-buy are refused and deleting it needs
    // deleteClosed, while headerAllowed still accepts its header.
    return state == DocState::Open || state == DocState::PurcO || state == DocState::RecqO || state == DocState::OrdrO
           || state == DocState::GRNO;
}

bool isOpen(DocumentTable table, const QString &state)
{
    // Only the exact text "False" means an open transfer; anything else, an empty text included,
    // counts as closed.
    return table == DocumentTable::Transfer ? state == QLatin1String("False") : isOpenInvoice(state);
}

bool isLayBuy(const QString &state)
{
    return state == DocState::LaybO || state == DocState::LaybC;
}

bool isPurchasing(const QString &state)
{
    // Matching by prefix takes in open and closed codes alike, and RecqR with them.
    return state.startsWith(QLatin1String("Purc")) || state.startsWith(QLatin1String("Recq"))
           || state.startsWith(QLatin1String("Ordr")) || state.startsWith(QLatin1String("GRN"));
}

// What the document is called in a refusal, by its stored state.
QString documentWord(DocumentTable table, const QString &state)
{
    if (table == DocumentTable::Transfer)
        return QStringLiteral("transfer");
    if (state == DocState::Close || isLayBuy(state))
        return QStringLiteral("invoice");
    if (state.startsWith(QLatin1String("Purc")))
        return QStringLiteral("purchase invoice");
    if (state.startsWith(QLatin1String("Recq")))
        return QStringLiteral("requisition");
    if (state.startsWith(QLatin1String("Ordr")))
        return QStringLiteral("order");
    if (state.startsWith(QLatin1String("GRN")))
        return QStringLiteral("goods received note");
    // Reached by states without a word of their own, "Open" and an empty state among them.
    return QStringLiteral("document");
}

bool headerAllowed(DocumentTable table, const QString &state, const WriteRights &rights)
{
    if (isOpen(table, state))
        return true;
    // A closed transfer must stop here, because the tests below are for InvClose codes.
    if (table == DocumentTable::Transfer)
        return false;
    if (state == DocState::Close)
        return rights.closedSaleHeader;
    // A lay-buy keeps its customer details editable; a purchasing document its header.
    return isLayBuy(state) || isPurchasing(state);
}

} // namespace

QString DocumentClosedElsewhere(DocumentTable table, const QString &storedState)
{
    return QStringLiteral("This %1 was closed at another workstation; it was read again.").arg(documentWord(table, storedState));
}

QString DocumentGoneElsewhere(DocumentTable table)
{
    return QStringLiteral("This %1 was deleted at another workstation; it was read again.")
        .arg(table == DocumentTable::Transfer ? QStringLiteral("transfer") : QStringLiteral("document"));
}

StoredDocument LockDocument(const QSqlDatabase &db, DocumentRef doc)
{
    // FOR UPDATE makes other sessions that want to lock or change this row wait until the
    // transaction ends.
    NativeStatement &q = NativeSql::statement(
        db, doc.table == DocumentTable::Transfer ? QStringLiteral("SELECT `Closed` FROM stocktrnsfer_db WHERE `Nr` = ? FOR UPDATE")
                                                 : QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ? FOR UPDATE"));
    q.exec({doc.nr});
    StoredDocument stored;
    if (q.next()) {
        stored.exists = true;
        stored.state = q.value(0).toString();
    }
    // Reading to the end leaves no rows pending on the statement.
    while (q.next()) {
    }
    return stored;
}

Refusable<> DocumentWriteAllowed(DocumentTable table, const StoredDocument &stored, DocumentWrite write,
                                 const WriteRights &rights)
{
    if (!stored.exists)
        return Refusal{DocumentGoneElsewhere(table)};
    const QString &state = stored.state;
    // Starts as refused, so a kind of write not handled below would not be let through.
    bool allowed = false;
    switch (write) {
    case DocumentWrite::AddLine:
    case DocumentWrite::ChangeLine:
    case DocumentWrite::DeleteLine:
        // No right is consulted for lines: even deleteClosed does not open a closed document's
        // lines.
        allowed = isOpen(table, state);
        break;
    case DocumentWrite::Header:
        allowed = headerAllowed(table, state, rights);
        break;
    case DocumentWrite::Delete:
        allowed = isOpen(table, state) || rights.deleteClosed;
        break;
    }
    if (!allowed)
        return Refusal{DocumentClosedElsewhere(table, state)};
    return {};
}

Refusable<> WriteDocument(const QSqlDatabase &db, DocumentRef doc, DocumentWrite write, const WriteRights &rights,
                          const std::function<void()> &apply)
{
    // Stays empty when the caller already has a transaction open; commit and rollback are then the
    // caller's.
    std::optional<Transaction> unit;
    if (!Transaction::isOpenOn(db))
        unit.emplace(db);
    // The lock is taken before the state is judged and is held past apply, so no other session can
    // close the document in between.
    if (const Refusable<> allowed = DocumentWriteAllowed(doc.table, LockDocument(db, doc), write, rights); !allowed)
        return allowed; // the transaction of our own rolls back: nothing was written
    if (apply)
        apply();
    // An exception from apply skips this commit, and unit is destroyed uncommitted.
    if (unit)
        unit->commit();
    return {};
}

namespace {

DocumentWrite lineWrite(RowWrite w)
{
    switch (w) {
    case RowWrite::Insert: return DocumentWrite::AddLine;
    case RowWrite::Update: return DocumentWrite::ChangeLine;
    case RowWrite::Delete: break;
    }
    return DocumentWrite::DeleteLine;
}

// The document a line belongs to: its LinkId as the dataset holds it (the edit
// buffer for a new or changed line), else as stored.
qlonglong documentOfLine(const Dataset &lines, DocumentTable table)
{
    const int link = lines.fieldIndex(table == DocumentTable::Transfer ? QStringLiteral("LinkID") : QStringLiteral("LinkId"));
    if (link >= 0)
        return lines.value(link).toLongLong();
    // The two item tables spell the link column differently, as the field lookup above does.
    const QString sql = table == DocumentTable::Transfer ? QStringLiteral("SELECT `LinkID` FROM stocktrnsferitem_db WHERE `Nr` = ?")
                                                         : QStringLiteral("SELECT LinkId FROM invoiceitem_db WHERE Nr = ?");
    return NativeSql::value(lines.database(), sql, {lines.value(QStringLiteral("Nr"))}).toLongLong();
}

} // namespace

void GuardDocumentWrites(Dataset &dataset, DocumentTable table, bool lines, std::function<WriteRights()> rights)
{
    // The check keeps its own copies of table and lines and owns the rights function, since it
    // runs long after this call has returned.
    dataset.setWriteCheck([table, lines, rights = std::move(rights)](const Dataset &ds, RowWrite w) {
        if (!lines && w == RowWrite::Insert)
            return; // a new document: nothing stored to guard yet
        const DocumentWrite write = lines ? lineWrite(w) : w == RowWrite::Delete ? DocumentWrite::Delete : DocumentWrite::Header;
        // For a line it is the document's row that gets locked, not the line's, so writes to
        // different lines of one document wait for each other.
        const DocumentRef doc{table, lines ? documentOfLine(ds, table) : ds.value(QStringLiteral("Nr")).toLongLong()};
        // Without a rights function the default WriteRights applies, which grants nothing extra.
        // The check returns no value, so a refusal has to leave it as an exception.
        const Refusable<> allowed = DocumentWriteAllowed(table, LockDocument(ds.database(), doc), write, rights ? rights() : WriteRights());
        if (!allowed)
            throw WriteRefused(allowed.refusal());
    });
}
