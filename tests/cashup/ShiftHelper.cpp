// The end of shift in a process of its own, for the fault test: it posts every
// unposted document and payment of a schema into the books its settings name,
// and can die (SIGKILL) right before a chosen write to a file.
//
//   cashup_shift_helper SCHEMA HOST SETTINGS KILL
//
// KILL: the number of the write (from 1) that never happens; 0 runs to the end.
// Prints "done" when the run finished, or the error it stopped with.

#include "cashup/CashUp.h"
#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/IniFile.h"
#include "ledger/LMDataMod.h"
#include "ledger/ShiftPosting.h"
#include "support/ScriptedPrompt.h"
#include "support/TestEnv.h"

#include <QCoreApplication>

#include <cstdio>

extern "C" void HelperKillBeforeWrite(int n);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 64;
    try {
        QSqlDatabase db = ConnectAdmin(QStringLiteral("helper"), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
        IniFile settings(QString::fromLocal8Bit(argv[3]));
        TLMData lm(settings);
        ExtractList errors;
        ScriptedPrompt prompt;
        prompt.chooseFile(QString());
        const ShiftSelection selection{ShiftInvoices(db, std::nullopt, std::nullopt), ShiftPayments(db, std::nullopt)};
        std::printf("selected %zu %zu\n", selection.invoices.size(), selection.payments.size());
        std::fflush(stdout);
        HelperKillBeforeWrite(std::atoi(argv[4]));
        PostShiftToLedger({db, settings, lm, prompt, errors}, selection, {});
        HelperKillBeforeWrite(0);
        std::printf("done\n");
        return 0;
    } catch (const MostrelError &e) {
        std::printf("error: %s\n", qPrintable(e.message()));
        return 1;
    }
}
