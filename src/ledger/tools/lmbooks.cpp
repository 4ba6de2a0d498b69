// lmbooks create FOLDER [--accounts N] [--periods N]: writes a complete set of
// ledger books into FOLDER for the current year, for tests and demonstrations;
// larger books (N accounts in all, N monthly periods) for measurements.
// Refuses to overwrite tables.

#include "core/Errors.h"
#include "ledger/tools/LedgerBooks.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    LedgerBooks::Size size;
    bool ok = args.size() >= 3 && args.size() % 2 == 1 && args.at(1) == QLatin1String("create");
    for (int i = 3; ok && i + 1 < args.size(); i += 2) {
        int *target = args.at(i) == QLatin1String("--accounts") ? &size.accounts
            : args.at(i) == QLatin1String("--periods")          ? &size.periods
                                                                : nullptr;
        const int n = args.at(i + 1).toInt(&ok);
        ok = ok && target && n >= 1 && n <= 60000;
        if (ok)
            *target = n;
    }
    if (!ok || size.accounts < LedgerBooks::AccountCount) {
        std::fprintf(stderr, "usage: lmbooks create FOLDER [--accounts N (at least %d)] [--periods N]\n", LedgerBooks::AccountCount);
        return 1;
    }
    try {
        CreateLedgerBooks(args.at(2), QDate::currentDate().year(), size);
    } catch (const MostrelError &e) {
        std::fprintf(stderr, "lmbooks: %s\n", qPrintable(e.message()));
        return 1;
    }
    std::printf("Ledger books written to %s\n", qPrintable(args.at(2)));
    return 0;
}
