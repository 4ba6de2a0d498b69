/*
 * Adds the quantities of one purchase invoice's lines, within a range of codes, to the local stock
 * items and to the ledger's. FixPurchaseStock reads all the lines first, then takes them one by
 * one: the local item is looked up and raised, and RaiseLedgerItem does the same in the ledger
 * table. A line without a local item never reaches the ledger, and the result counts each side
 * separately.
 */
#include "ledger/PurchaseStockFix.h"

#include "core/Database.h"
#include "core/IniFile.h"
#include "core/Money.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"

#include <QSqlQuery>

namespace {

struct FixLine {
    QString code;
    Money qty;
};

// The ledger item of the code raised by qty; false when there is none.
bool RaiseLedgerItem(ParadoxTable &t, const QString &code, Money qty)
{
    if (!t.locate(QStringLiteral("SStockCode"), code))
        return false;
    t.edit();
    t.setValue(QStringLiteral("FQtyOnHand"), t.number(QStringLiteral("FQtyOnHand")) + qty.toDouble());
    t.post();
    return true;
}

} // namespace

PurchaseStockFixResult FixPurchaseStock(TLMData &lm, const QSqlDatabase &db, const IniFile &settings, Prompt &prompt)
{
    PurchaseStockFixResult result;
    QList<FixLine> lines;
    // BETWEEN compares the codes as text and includes both ends, so "MR00900" also lies between
    // "MR0083" and "MR0573".
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT `LMStockNo`, `Qty` FROM invoiceitem_db WHERE `LinkID` = ? "
                                            "AND `LMStockNo` BETWEEN ? AND ? ORDER BY `Nr`"),
                         {settings.readInteger(Keys::SpecialPurchDocNr), settings.readString(Keys::SpecialPurchFirstCode),
                          settings.readString(Keys::SpecialPurchLastCode)});
    while (q.next())
        lines << FixLine{q.value(0).toString(), Money::fromVariant(q.value(1))};
    result.lines = int(lines.size());

    lm.OpenLedgerConnection();
    try {
        ParadoxTable &t = lm.LMStockTable;
        t.open();
        for (const FixLine &line : lines) {
            // A null BranchNo picks the head-office item; when several share the code, only the
            // one with the lowest Nr is raised.
            const QVariant item = SqlValue(db, QStringLiteral("SELECT `Nr` FROM stock_db WHERE `LMStockNo` = ? AND `BranchNo` IS NULL "
                                                              "ORDER BY `Nr` LIMIT 1"), {line.code});
            if (!item.isValid()) {
                prompt.tell(QStringLiteral("POS Stock item not found"));
                continue;
            }
            RunSql(db, QStringLiteral("UPDATE stock_db SET `Qty` = COALESCE(`Qty`, 0) + ? WHERE `Nr` = ?"), {line.qty.toString(), item});
            ++result.localItems;
            if (RaiseLedgerItem(t, line.code, line.qty))
                ++result.ledgerItems;
            else
                prompt.tell(QStringLiteral("Ledmoor Stock item not found"));
        }
    } catch (...) {
        // Drops a ledger edit begun but not yet posted; quantities already added on either side
        // are not taken back here.
        lm.LMStockTable.cancel();
        lm.CloseLedgerConnection();
        throw;
    }
    lm.CloseLedgerConnection();
    prompt.tell(QStringLiteral("finished"));
    return result;
}
