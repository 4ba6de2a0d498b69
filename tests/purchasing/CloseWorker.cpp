// Closes one purchase invoice and says so after every line, for the kill test:
//   purchase_close_worker HOST SCHEMA DOCUMENT_NR
// Prints "line N of M" after each line, "closed N" at the end; exit code 1 on
// an error (its text on standard error).
#include "core/Database.h"
#include "core/Errors.h"
#include "purchasing/PurchaseClosing.h"
#include "support/TestEnv.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: purchase_close_worker HOST SCHEMA DOCUMENT_NR\n");
        return 2;
    }
    try {
        QSqlDatabase db = ConnectAdmin(QStringLiteral("worker"), QString::fromLocal8Bit(argv[1]),
                                       QString::fromLocal8Bit(argv[2]));
        const PurchaseCloseResult r = ClosePurchaseDocument(db, QByteArray(argv[3]).toLongLong(), QStringLiteral("PurcC"),
                                                            [](int done, int total) {
                                                                std::printf("line %d of %d\n", done, total);
                                                                std::fflush(stdout);
                                                            });
        std::printf("closed %lld\n", r.invNo);
        std::fflush(stdout);
    } catch (const MostrelError &e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
