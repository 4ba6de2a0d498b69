#pragma once
// Purchasing documents apart from their window: a new document's values, the
// total and the status caption, which states take lines, deleting a document,
// and the reference a purchase invoice is posted under.

#include "core/Money.h"
#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantHash>

class IniFile;

// The values of a new document: supplier "Creditor Name", today, no creditor
// account, the user, the workstation's branch, nothing posted; "PurcO" at the
// head office, "RecqO" at a branch. Its number stays 0 until it is closed.
QVariantHash NewPurchaseValues(const IniFile &settings, const QString &userName);

// A workstation is a branch when BranchSetup/BranchNo is not "0".
bool IsBranchWorkstation(const IniFile &settings);
// The ledger's folder (LMSetup/LMPath) names an existing folder.
bool LedgerFolderExists(const IniFile &settings);

// A document's total exclusive of VAT as the window keeps it: four decimals.
class PurchaseTotal {
public:
    PurchaseTotal() = default;
    static PurchaseTotal fromTenThousandths(qint64 v)
    {
        PurchaseTotal t;
        t.m_units = v;
        return t;
    }
    qint64 tenThousandths() const { return m_units; }
    long double value() const { return static_cast<long double>(m_units) / 10000.0L; }
    // Brought to cents (RoundToPlaces) as it is stored in InvTotal.
    Money stored() const { return Money::rounded(value()); }
    // "Excl." and "Incl." (x 1.14) in the currency format.
    QString exclText() const;
    QString inclText() const;
    bool operator==(const PurchaseTotal &) const = default;

private:
    qint64 m_units = 0;
};

// The sum over the document's lines of CostPrice x Qty to the cent, less that
// amount x Discount / 100 where there is a discount: one aggregate query. 0 for
// a document without lines.
PurchaseTotal ComputePurchaseTotal(const QSqlDatabase &db, qlonglong documentNr);

// The window's caption for a document's state (SyncHQ null or 0: not sent).
QString PurchaseStatusCaption(bool branch, const QString &state, const QVariant &syncHQ);

// Lines may be added only to a document still being made: not to "PurcC",
// "RecqR", "RecqC" or a row without a state (no document).
bool DocumentTakesLines(const QString &state);
inline const QString kCreateNewInvoiceFirst = QStringLiteral("Create new Invoice First!");
// The line grid is read-only for those states and "GRNC".
bool DocumentLinesReadOnly(const QString &state);

// "Delete selected Purchase Inv": a user of level 4 or lower may delete only an
// open purchase invoice; others are refused with the rights message.
Refusable<> MayDeletePurchase(int userRights, const QString &state);
// The question before deleting; for a document whose closing raised stock it
// says that the stock stays raised.
QString DeletePurchaseQuestion(const QString &state);
// The document and its lines, as one unit. Stock raised by its closing and
// postings already made stay as they are. The stored state decides: a document
// no longer open only for a user above level 4; refused (nothing deleted) too
// for a document already gone.
Refusable<> DeletePurchaseDocument(const QSqlDatabase &db, qlonglong documentNr, int userRights);

// The reference a purchase invoice is posted to the ledger under: "P", the branch
// and the number without separators (head office 17: "P017"; branch 3, 5: "P35").
QString PurchasePostingReference(qint64 branchNo, qint64 invNo);
