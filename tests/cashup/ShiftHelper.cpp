// The end of shift in a process of its own, for the fault test: it posts every
// unposted document and payment of a schema into the books its settings name,
// and can die (SIGKILL) right before a chosen write to a file.
//
//   cashup_shift_helper SCHEMA HOST SETTINGS KILL [FROM]
//
// KILL: the number of the write (from 1) that never happens; 0 runs to the end.
// FROM "tail": writes are counted from the moment the last sale is posted (the
// sales run's last batch closing, then the lay-buy payment run), not from the start.
// Prints "selected N M", then "phase P" as the run enters each of its phases
// (open, sales, sales-close, payments, payments-close), and "done" when the run
// finished, or the error it stopped with.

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

namespace {

void Say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Tells the phases of the run by its progress windows, and arms the kill at
// the start of the tail when asked to.
class PhasePrompt : public ScriptedPrompt {
public:
    int killInTail = 0;
    void progress(const QString &caption, int done, int total) override
    {
        ScriptedPrompt::progress(caption, done, total);
        const bool payments = caption.startsWith(QLatin1String("Payments"));
        enter(payments ? "phase payments" : "phase sales");
    }
    void progressDone() override
    {
        const bool payments = m_phase == "phase payments";
        enter(payments ? "phase payments-close" : "phase sales-close");
        if (!payments && killInTail > 0)
            HelperKillBeforeWrite(killInTail);
    }

private:
    void enter(const char *phase)
    {
        if (m_phase != phase)
            Say(phase);
        m_phase = phase;
    }
    std::string m_phase;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 6)
        return 64;
    try {
        QSqlDatabase db = ConnectAdmin(QStringLiteral("helper"), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
        IniFile settings(QString::fromLocal8Bit(argv[3]));
        TLMData lm(settings);
        ExtractList errors;
        PhasePrompt prompt;
        prompt.chooseFile(QString());
        const ShiftSelection selection{ShiftInvoices(db, std::nullopt, std::nullopt), ShiftPayments(db, std::nullopt)};
        std::printf("selected %zu %zu\n", selection.invoices.size(), selection.payments.size());
        Say("phase open");
        const int kill = std::atoi(argv[4]);
        if (argc == 6 && std::string(argv[5]) == "tail")
            prompt.killInTail = kill;
        else
            HelperKillBeforeWrite(kill);
        PostShiftToLedger({db, settings, lm, prompt, errors}, selection, {});
        HelperKillBeforeWrite(0);
        Say("done");
        return 0;
    } catch (const MostrelError &e) {
        std::printf("error: %s\n", qPrintable(e.message()));
        return 1;
    }
}
