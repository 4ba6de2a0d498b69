/*
 * Keeps the ledger connection open only while the period is picked and closes it, on success and
 * on an exception alike, before the question is asked and the import starts. Only the period
 * number is carried across. The shared error list is emptied before and after the import, so one
 * run's entries do not reach the next.
 */
#include "ledger/ui/LedgerPurchaseRuns.h"

#include "core/ExtractList.h"
#include "core/Prompt.h"
#include "ledger/LMDataMod.h"
#include "ledger/LedgerPurchaseImport.h"
#include "ledger/ui/PeriodFrm.h"

void RunLedgerPurchaseImport(const PostingSources &src, QWidget *parent)
{
    TLMData &lm = src.lm;
    int period = 0;
    lm.OpenLedgerConnection();
    try {
        lm.LMPeriod.open();
        TPeriodForm picker(lm, parent);
        picker.exec();
        // Must be read before the connection closes. The result of exec() is not looked at:
        // however the picker is closed, the current row counts, and the question below is where
        // the user can back out.
        period = lm.LMPeriod.integer(QStringLiteral("WPeriodID"));
    } catch (...) {
        lm.CloseLedgerConnection();
        throw;
    }
    lm.CloseLedgerConnection();
    if (!src.prompt.ask(QStringLiteral("Are you sure you want to Import Ledmoor purchase invoices for period %1?").arg(period)))
        return;
    src.errors.clear();
    src.errors.append(ErrorListHeader());
    const LedgerImportResult result = ImportLedgerPurchases(src, period);
    src.prompt.tell(ImportSummary(result));
    if (result.refused > 0) {
        const QString path = src.prompt.chooseSaveFile(ExtractList::SaveChoice());
        if (!path.isEmpty())
            src.errors.saveTo(path);
    }
    src.errors.clear();
}
