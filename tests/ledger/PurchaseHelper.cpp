// The purchase posting in a process of its own, for the fault tests: the bulk
// run "Send Purchase Inv to LM" over every unposted purchase of a schema, or an
// end of shift of everything it selects, into the books its settings name;
// it can die (SIGKILL) right before a chosen write to a file.
//
//   ledger_purchase_helper SCHEMA HOST SETTINGS KILL [FROM]
//
// KILL: the number of the write (from 1) that never happens; 0 runs to the end.
// FROM "end": writes are counted from the moment the last invoice was posted
// (the marks and the run's end), not from the start; "shift": an end of shift
// instead of the bulk run. Prints "done" when the run finished, or the error
// it stopped with; a kill says where it landed (HelperWriteFaults.c).

#include "cashup/CashUp.h"
#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/IniFile.h"
#include "ledger/LMDataMod.h"
#include "ledger/PurchasePosting.h"
#include "ledger/ShiftPosting.h"
#include "support/ScriptedPrompt.h"
#include "support/TestEnv.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

extern "C" void HelperKillBeforeWrite(int n);

namespace {

// Arms the kill once the last invoice is through.
class EndPrompt : public ScriptedPrompt {
public:
    int killAtEnd = 0;
    void progressDone() override
    {
        if (killAtEnd > 0)
            HelperKillBeforeWrite(killAtEnd);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 6)
        return 64;
    const std::string from = argc == 6 ? argv[5] : "";
    try {
        QSqlDatabase db = ConnectAdmin(QStringLiteral("helper"), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
        IniFile settings(QString::fromLocal8Bit(argv[3]));
        TLMData lm(settings);
        ExtractList errors;
        EndPrompt prompt;
        prompt.answer(true);
        prompt.chooseFile(QString());
        const int kill = std::atoi(argv[4]);
        if (from == "end")
            prompt.killAtEnd = kill;
        else
            HelperKillBeforeWrite(kill);
        if (from == "shift")
            PostShiftToLedger({db, settings, lm, prompt, errors},
                              {ShiftInvoices(db, std::nullopt, std::nullopt), ShiftPayments(db, std::nullopt)}, {});
        else
            PostPurchasesToLedger({db, settings, lm, prompt, errors}, 5, {});
        HelperKillBeforeWrite(0);
        std::printf("done\n");
        return 0;
    } catch (const MostrelError &e) {
        std::printf("error: %s\n", qPrintable(e.message()));
        return 1;
    }
}
