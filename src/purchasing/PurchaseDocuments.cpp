/*
 * Holds the rules and figures of purchasing documents that need no window: starting values,
 * totals, captions, permissions and deletion. Most functions judge only the state text handed to
 * them, so their answer is as fresh as the caller's copy. Deleting is different: it goes through
 * WriteDocument under a transaction, where the stored state counts. The starting values and the
 * posting reference tie in with the close, which assigns the number that the reference is made of.
 */
#include "PurchaseDocuments.h"

#include "pos/DocumentCodes.h"
#include "pos/Documents.h"

#include "core/Database.h"
#include "core/UnitOfWork.h"
#include "core/DateCodes.h"
#include "core/DocumentWrites.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Money.h"
#include "core/Rights.h"
#include "core/SettingsKeys.h"

#include <QFileInfo>

namespace {

constexpr long double kVatFactor = (100 + kVatPercent) / 100.0L; // purchase costs always carry VAT

} // namespace

bool IsBranchWorkstation(const IniFile &settings)
{
    // Any text other than exactly "0" makes a branch, an empty setting included.
    return settings.readString(Keys::BranchNo) != QLatin1String("0");
}

bool LedgerFolderExists(const IniFile &settings)
{
    const QString path = settings.readString(Keys::LMPath);
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QVariantHash NewPurchaseValues(const IniFile &settings, const QString &userName)
{
    // Two of these values steer the later close: InvNo 0 makes it draw a number from the counter,
    // and an empty ShiftSet marks the document as not yet posted.
    return {{QStringLiteral("ClientName"), QStringLiteral("Creditor Name")},
            {QStringLiteral("InvDate"), TodayCode()},
            {QStringLiteral("GLDebNo"), QString()},
            {QStringLiteral("InvBy"), userName},
            {QStringLiteral("BranchNo"), BranchNumber(settings)},
            {QStringLiteral("ShiftSet"), QString()},
            {QStringLiteral("InvNo"), 0},
            {QStringLiteral("InvClose"), IsBranchWorkstation(settings) ? DocState::RecqO : DocState::PurcO}};
}

QString PurchaseTotal::exclText() const
{
    return CurrencyText(value());
}

QString PurchaseTotal::inclText() const
{
    // VAT is applied to the four-decimal value, not to the stored cents. A total of 1.0040 gives
    // 1.14456 before formatting, where 1.00 would give 1.14.
    return CurrencyText(value() * kVatFactor);
}

// Each line's amount is rounded to cents before its discount, which is not rounded by itself.
// Three at 9.99 less 10 percent is 29.97 - 2.997 = 26.973, read back as "26.9730" and kept as
// 269730. The text is taken apart into integers so that no binary fraction enters the sum.
PurchaseTotal ComputePurchaseTotal(const QSqlDatabase &db, qlonglong documentNr)
{
    // Exact decimals on the server, kept to four places as the window keeps them.
    const QVariant v = SqlValue(db, QStringLiteral(
        "SELECT ROUND(COALESCE(SUM(ROUND(CostPrice * Qty, 2) - CASE WHEN Discount IS NULL OR Discount = 0 THEN 0 "
        "ELSE ROUND(CostPrice * Qty, 2) * Discount / 100 END), 0), 4) FROM invoiceitem_db WHERE LinkId = ?"),
        {documentNr});
    // The text is exact ("27.0000"); four decimals make whole ten-thousandths.
    QString text = v.toString();
    // The sign is set aside first because a whole part of "-0" parses as 0: "-0.5000" would
    // otherwise come out as +5000.
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? text : text.left(dot);
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    // Pads or cuts to exactly four digits, so that the fraction counts ten-thousandths: "5"
    // becomes "5000", and a number without a point gets "0000".
    fraction = (fraction + QStringLiteral("0000")).left(4);
    bool ok1 = false, ok2 = false;
    const qint64 units = whole.toLongLong(&ok1) * 10000 + fraction.toLongLong(&ok2);
    // An empty part or one with other characters, such as an exponent, raises an error instead of
    // passing as a total of 0.
    if (!ok1 || !ok2)
        throw DatabaseError(QStringLiteral("The purchase total \"%1\" cannot be read.").arg(v.toString()));
    return PurchaseTotal::fromTenThousandths(negative ? -units : units);
}

QString PurchaseStatusCaption(bool branch, const QString &state, const QVariant &syncHQ)
{
    // At a branch, any state other than the two requisition states gets the accepted caption, an
    // empty state included.
    if (branch) {
        if (state == DocState::RecqO)
            return QStringLiteral("Stock Requisition Status (Open Requisition order)");
        if (state == DocState::RecqC)
            return syncHQ.isNull() || syncHQ.toLongLong() == 0
                ? QStringLiteral("Stock Requisition Status (Closed Requisition order not send to hq.)")
                : QStringLiteral("Stock Requisition Status (Closed Requisition order was send to hq.)");
        return QStringLiteral("Stock Requisition Status (HQ Accepted Requisition)");
    }
    if (state == DocState::PurcO)
        return QStringLiteral("Purchase Inv Status (Purchase inv Open)");
    if (state == DocState::PurcC)
        return QStringLiteral("Purchase Inv Status (Purchase inv Closed)");
    // The head office sees a closed requisition as one still waiting for its purchase invoice.
    // Every state not tested here falls through to the last caption.
    if (state == DocState::RecqC)
        return QStringLiteral("Stock Requisition Status (Purchase Inv not Created)");
    return QStringLiteral("Stock Requisition Status (Purchase Inv Created)");
}

bool DocumentTakesLines(const QString &state)
{
    // Lists the states that refuse lines, so a state added later takes lines unless it is named
    // here.
    return !(state.isEmpty() || state == DocState::PurcC || state == DocState::RecqR || state == DocState::RecqC);
}

bool DocumentLinesReadOnly(const QString &state)
{
    // GRNC is added here because DocumentTakesLines does not turn it down.
    return !DocumentTakesLines(state) || state == DocState::GRNC;
}

Refusable<> MayDeletePurchase(int userRights, const QString &state)
{
    // Both conditions must hold for a refusal: level 4 is refused a PurcC document but may delete
    // a PurcO one, and level 5 passes with either.
    if (userRights <= 4 && state != DocState::PurcO)
        return Refusal{RefusalText(RuleFor(QStringLiteral("Purchase"), QStringLiteral("Delete selected Purchase Inv")))};
    return {};
}

QString DeletePurchaseQuestion(const QString &state)
{
    const QString question = QStringLiteral("Are you sure you want to Delete the Selected Purchase Invoice?");
    // Closing raised the stock; deleting the document does not lower it again.
    if (state == DocState::PurcC || state == DocState::GRNC)
        return question + QStringLiteral(" It is closed: its stock quantities stay raised.");
    return question;
}

// Passes deleteClosed by the same threshold as MayDeletePurchase, so the two must change together:
// level 4 gives false, level 5 true.
static Refusable<> DeletePurchaseDocumentOnce(const QSqlDatabase &db, qlonglong documentNr, int userRights)
{
    // The stored state decides, as MayDeletePurchase does for the window's copy.
    return WriteDocument(db, {DocumentTable::Invoice, documentNr}, DocumentWrite::Delete, {.deleteClosed = userRights > 4}, [&] {
        // Payments are not touched: they belong to sales, whose numbers a purchase
        // number can equal.
        RunSql(db, QStringLiteral("DELETE FROM invoiceitem_db WHERE LinkId = ?"), {documentNr});
        RunSql(db, QStringLiteral("DELETE FROM invoice_db WHERE Nr = ?"), {documentNr});
    });
}

QString PurchasePostingReference(qint64 branchNo, qint64 invNo)
{
    // Expects a number already assigned by the close; a head-office document still at 0 would give
    // "P00".
    return QStringLiteral("P%1%2").arg(branchNo).arg(invNo);
}

// Run again when the server rolled it back as a deadlock's victim (on a cluster:
// when it lost to another node's write).
Refusable<> DeletePurchaseDocument(const QSqlDatabase &db, qlonglong documentNr, int userRights)
{
    // Inside a caller's transaction the caller runs its unit of work again.
    if (Transaction::isOpenOn(db))
        return DeletePurchaseDocumentOnce(db, documentNr, userRights);
    // With no outer transaction, a rollback undoes only this deletion, so repeating it from the
    // start loses no other work.
    return RetryAfterDeadlock([&] { return DeletePurchaseDocumentOnce(db, documentNr, userRights); });
}
