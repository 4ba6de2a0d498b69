#pragma once
// The one rule that keeps a closed document as it was closed. Every write to a
// document's header or lines (sales, lay-buys, purchase invoices, requisitions,
// orders, goods received notes, stock transfers) runs in a transaction that
// first locks the document's row and reads its state as stored; that state
// decides, never a window's copy of it: another workstation may have closed or
// deleted the document since the window read it. A refused write leaves nothing
// and says why; the window then reads the document again.
//
// The data module's shared datasets run the rule on every post and delete of a
// document or of its lines (GuardDocumentWrites); logic that writes with
// statements of its own runs it through WriteDocument, or LockDocument and
// DocumentWriteAllowed inside its own unit of work.
//
// What the stored state allows:
//   lines (add, change, delete)  only while the document is open: "Open",
//                                "PurcO", "RecqO", "OrdrO", "GRNO"; a transfer
//                                whose Closed is "False"
//   the header                   an open document; a closed sale ("Close") only
//                                with the right to change a closed sale's header;
//                                a lay-buy (its customer details) and a purchasing
//                                document in any state; never a closed transfer
//   deleting the document        an open one; any other only with the right to
//                                delete a closed document
//   a document that is gone      nothing

#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

class Dataset;

// Where a document lives: invoice_db (every kind, told apart by InvClose) or stocktrnsfer_db.
enum class DocumentTable { Invoice, Transfer };

struct DocumentRef {
    DocumentTable table = DocumentTable::Invoice;
    qlonglong nr = 0;
};

enum class DocumentWrite { Header, AddLine, ChangeLine, DeleteLine, Delete };

// What the person writing may do beyond what everyone may.
struct WriteRights {
    bool closedSaleHeader = false; // change a closed sale's header (rights 5, or a supervisor's override)
    bool deleteClosed = false;     // delete a document that is no longer open
};

// The document as stored.
struct StoredDocument {
    bool exists = false;
    QString state; // InvClose; for a transfer, its Closed ("False" while open)
};

// Locks the document's row until the caller's transaction ends and reads its state.
StoredDocument LockDocument(const QSqlDatabase &db, DocumentRef doc);

// The rule: accepted, or the refusal to tell.
Refusable<> DocumentWriteAllowed(DocumentTable table, const StoredDocument &stored, DocumentWrite write,
                                 const WriteRights &rights);

// The refusals of the rule, for logic that tells them itself: "This invoice was
// closed at another workstation; it was read again." (the document named by its
// stored state), and the same for a document that was deleted.
QString DocumentClosedElsewhere(DocumentTable table, const QString &storedState);
QString DocumentGoneElsewhere(DocumentTable table);

// Locks the document, checks the write against its stored state and, when it is
// allowed, runs apply in the same transaction: the caller's when one is open,
// else one of its own, committed after apply. Refused: nothing was written.
// What apply or the server raises passes through (nothing kept then either).
Refusable<> WriteDocument(const QSqlDatabase &db, DocumentRef doc, DocumentWrite write, const WriteRights &rights,
                          const std::function<void()> &apply);

// Runs the rule on every post and delete of the dataset's rows, in the write's
// own transaction; a refused write raises WriteRefused with the text and writes
// nothing. lines: the rows are lines, whose document is named by their LinkId
// (read from the line when the dataset does not carry it); otherwise the rows
// are documents (a new one is not checked). rights: asked at every write.
void GuardDocumentWrites(Dataset &dataset, DocumentTable table, bool lines, std::function<WriteRights()> rights);
