// lmbooks create FOLDER: writes a complete set of ledger books into FOLDER for
// the current year, for tests and demonstrations. Refuses to overwrite tables.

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
    if (args.size() != 3 || args.at(1) != QLatin1String("create")) {
        std::fprintf(stderr, "usage: lmbooks create FOLDER\n");
        return 1;
    }
    try {
        CreateLedgerBooks(args.at(2), QDate::currentDate().year());
    } catch (const MostrelError &e) {
        std::fprintf(stderr, "lmbooks: %s\n", qPrintable(e.message()));
        return 1;
    }
    std::printf("Ledger books written to %s\n", qPrintable(args.at(2)));
    return 0;
}
