/*
 * Decides whether a user may start a guarded action. Admit finds the action's rule in a fixed
 * table through RuleFor, compares the user's level with its minimum and, on refusal, shows the
 * text RefusalText picks. The table is constant, so the references and pointers handed out stay
 * valid for the whole run and callers must not free them.
 */
#include "Rights.h"

#include "Errors.h"
#include "Prompt.h"

namespace {

// Screen and action together form the key: "Print Barcodes" stands under both "StockTransfer" and
// "Sale". Keep each pair unique, since the search stops at the first match and a later duplicate
// would never be reached.
constexpr RightRule kRules[] = {
    {"Main", "Point of Sale", 3, false},
    {"Main", "Lay Buy", 3, false},
    {"Main", "Various Lists or Runs", 3, false},
    {"Main", "Purchase Invoices", 4, true},
    {"Main", "Stock Admin", 4, false},
    {"Main", "Branch Admin", 4, false},
    {"Main", "Raridad Plugin", 4, false},
    {"Main", "Purchase Inv", 4, false},
    {"Main", "Requisitions", 4, false},
    {"Main", "Orders", 4, false},
    {"Main", "Setup", 5, true},
    {"Main", "Backup", 3, false},
    {"Main", "Restore", 5, false},
    {"Main", "Rebuild Tables", 5, false},
    {"Main", "Clear Program", 5, false},
    {"Lists", "Cash Up / End of Shift", 3, false},
    {"Lists", "Stock from HQ", 3, false},
    {"Lists", "Send Transactions to HQ", 3, false},
    {"Lists", "Invoice Lists", 4, false},
    {"Lists", "Cashup Lists", 4, false},
    {"Lists", "Stock Reports", 4, false},
    {"Lists", "Stock from Ledmoor", 4, false},
    {"Lists", "Aging Run", 5, false},
    {"Lists", "Compare Invoice's to HQ", 5, false},
    {"Lists", "Fix Stock at HQ", 5, false},
    {"Lists", "Mark POS Invoices as not sent to Ledmoor", 5, false},
    {"Lists", "Mark all Branch transfers as not transfered and open them", 5, false},
    {"Lists", "Mark Purchases  as not sent to Ledmoor", 5, false},
    {"Lists", "Open all purchase Invoices", 5, false},
    {"Lists", "Mark Lay Buy transactions as not sent to Ledmoor", 5, false},
    {"Lists", "Special Lay Buy Fix", 5, false},
    {"Lists", "Special Purch Fix", 5, false},
    {"Lists", "Remove all open Invoices", 5, false},
    {"Lists", "Remove all open Purchase Invoices", 5, false},
    {"CashUp", "Enable End of Shift Range", 5, false},
    {"CashUp", "Send Purchase Inv to LM", 5, false},
    {"StockReports", "Stock List", 4, false},
    {"StockReports", "Out of Stock List", 4, false},
    {"StockReports", "Print Average sales per month", 4, false},
    {"StockImport", "Import Stock QMV", 5, false},
    {"Stock", "Full Barcode List", 3, true},
    {"Stock", "Update to LM", 4, true},
    {"Stock", "Delete Stock Item", 5, true},
    {"Stock", "Clear All Stock", 5, true},
    {"Stock", "Clear all HQ Stock", 5, true},
    {"Purchase", "Send stock request to HQ", 3, false},
    {"Purchase", "Delete selected Purchase Inv", 5, true},
    {"StockTransfer", "Print Barcodes", 3, true},
    {"Sale", "Clear all invoices", 5, true},
    {"Sale", "Debtor Account", 3, false},
    {"Sale", "Print Barcodes", 3, true},
};

} // namespace

// Writes through count unchecked, so it must point to a real int.
const RightRule *AllRightRules(int *count)
{
    *count = static_cast<int>(std::size(kRules));
    return kRules;
}

const RightRule &RuleFor(const QString &screen, const QString &action)
{
    // The comparison is exact, including case and spacing; a caption changed in a window must be
    // changed here too, or its action raises instead of being admitted.
    for (const RightRule &r : kRules)
        if (screen == QLatin1String(r.screen) && action == QLatin1String(r.action))
            return r;
    throw MostrelError(QStringLiteral("No rights rule for %1 / %2").arg(screen, action));
}

QString RefusalText(const RightRule &rule)
{
    return rule.spellingB ? kNoPermissionB : kNoPermisionA;
}

// For "Main" / "Setup" the minimum is 5: level 5 passes when logged in, level 4 is told message B,
// and level 5 with loggedIn false is refused as well.
bool Admit(bool loggedIn, int userRights, const QString &screen, const QString &action, Prompt &prompt)
{
    // Looked up before the login test, so an unknown action raises even when nobody is logged in.
    const RightRule &rule = RuleFor(screen, action);
    if (loggedIn && userRights >= rule.minimum)
        return true;
    prompt.tell(RefusalText(rule));
    return false;
}
