// bench_end_of_shift [SALES]
//
// The end of shift of SALES (2,000) closed sales of five lines each, half cash
// sales and half debtor invoices with money taken (spread over the accounts),
// dated over three months, into books of 2,000 accounts with 15 periods: the
// whole run as the cash-up's button starts it (selection, posting, marks).
//
// Beside it, the floor: the same number of rows appended to the same tables of
// a fresh copy of the books by the table layer alone (no identifiers taken, no
// totals, no database). Target: the run within 3x of the floor. Exit status 0
// when met. Run with bash scripts/bench.sh (it starts the private servers).

#include "cashup/CashUp.h"
#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"
#include "ledger/ParadoxTable.h"
#include "ledger/ShiftPosting.h"
#include "ledger/tools/LedgerBooks.h"
#include "support/ScriptedPrompt.h"
#include "support/TestSchema.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace {

// Upper limit for the run's seconds divided by the floor's; above it the exit status is 1.
constexpr double Target = 3.0;
// The five-row UNION in MakeSales and the fives in Floor's document lines go with this number, so
// change them together.
constexpr int Lines = 5;
// Must stay above LedgerBooks::AccountCount: MakeSales spreads the debtor sales with a modulo by
// the difference of the two.
constexpr int Accounts = 2000;
constexpr int Periods = 15;

// Even invoice numbers become cash sales paid in full on CASH01, odd ones debtor invoices with
// half the total tendered. Invoice 1, for example, totals 5 * 1001 = 5005 cents, takes 2502 cents
// and is dated 20240101 + 100 + 1 = 20240202.
void MakeSales(const QSqlDatabase &db, int sales)
{
    Transaction t(db);
    // One multi-row insert per 200 sales: 450 sales go in as 1 to 200, 201 to 400 and 401 to 450.
    for (int from = 1; from <= sales; from += 200) {
        QString heads = QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvDate, InvBy, InvClose, InvoiceType, InvTotal, "
                                       "AmmTendered, Premium, GLDebNo, ClientName, ShiftSet) VALUES ");
        QVariantList values;
        for (int i = from; i < std::min(sales + 1, from + 200); ++i) {
            const bool cash = i % 2 == 0;
            const qint64 total = Lines * (1000 + i % 700);
            heads += (i == from ? QString() : QStringLiteral(",")) + QStringLiteral("(?, 0, ?, ?, 'Close', 'Cash', ?, ?, 0, ?, 'Cash', '')");
            // i % 28 adds 0 to 27 to the first of the month, so the day stays within 1 to 28 and
            // is valid in February too. The values must keep the order of the question marks in
            // the row above: number, date, user, total, tendered, debtor.
            values << i << 20240101 + (i % 3) * 100 + i % 28 << (i % 3 ? QStringLiteral("mary") : QStringLiteral("admin"))
                   << Money::fromCents(total).toString() << Money::fromCents(cash ? total : total / 2).toString()
                   << (cash ? QStringLiteral("CASH01")
                            : QStringLiteral("D%1").arg(LedgerBooks::NextAccountId + i % (Accounts - LedgerBooks::AccountCount), 5, 10, QLatin1Char('0')));
        }
        RunSql(db, heads, values);
    }
    // Runs after the heads because LinkId needs the Nr the database gave each invoice. Joining to
    // five numbers makes five lines per sale, and as each total is a multiple of five cents, the
    // lines add up to it exactly: 50.05 becomes five times 10.01.
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Description, Qty, Price, Discount, LMStockNo) "
                              "SELECT i.Nr, 1, CONCAT('Item ', n.n, ' of ', i.InvNo), 1, ROUND(i.InvTotal / ?, 2), 0, "
                              "IF(n.n % 2, 'KET200', 'TOA100') FROM invoice_db i JOIN "
                              "(SELECT 1 AS n UNION SELECT 2 UNION SELECT 3 UNION SELECT 4 UNION SELECT 5) n"),
           {Lines});
    t.commit();
}

// Counts through a connection of its own, apart from the one under test. main calls it on either
// side of the run and subtracts, so the names here decide which tables the floor has to fill.
std::map<QString, int> RowCounts(const QString &folder)
{
    ParadoxDatabase db(QStringLiteral("count"));
    db.addParam(QStringLiteral("path=") + folder);
    db.open();
    std::map<QString, int> counts;
    for (const char *name : {"message.DB", "DocHead.DB", "DocLine.DB", "TransAct.DB", "BatCon.DB"}) {
        ParadoxTable t(db, QStringLiteral("t"), QLatin1String(name));
        t.open();
        counts[QLatin1String(name)] = t.recordCount();
    }
    return counts;
}

// The same number of rows per table, appended by the layer alone.
double Floor(const QString &folder, const std::map<QString, int> &rows)
{
    IniFile ini(folder + QStringLiteral("/floor.ini"));
    ini.writeString(Keys::LMPath, folder);
    TLMData lm(ini);
    lm.OpenLedgerConnection();
    // Started once the connection is up and read before it is closed, so the figure covers opening
    // the tables and appending the rows, not setting up or closing the connection.
    QElapsedTimer t;
    t.start();
    const QDate day(2024, 2, 10);
    // Opens the table and takes each row through append, values and post. The callback gets a row
    // number from 0 and sets fields on the row just appended, so it has to write to the same table
    // that was passed in.
    const auto fill = [&](ParadoxTable &table, int count, const std::function<void(int)> &values) {
        table.open();
        for (int i = 0; i < count; ++i) {
            table.append();
            values(i);
            table.post();
        }
    };
    fill(lm.tblMessage, rows.at(QStringLiteral("message.DB")), [&](int i) {
        // Identifiers come from the row number, which keeps the cost of the counter rows out of
        // the floor.
        lm.tblMessage.setValue(QStringLiteral("WMessageID"), i + 1);
        lm.tblMessage.setValue(QStringLiteral("SDescription"), QStringLiteral("Item %1 of %2").arg(i % 5).arg(i));
    });
    fill(lm.tblDocHeader, rows.at(QStringLiteral("DocHead.DB")), [&](int i) {
        lm.tblDocHeader.setValue(QStringLiteral("WDocID"), i + 1);
        lm.tblDocHeader.setValue(QStringLiteral("SDocNo"), QStringLiteral("N0%1").arg(i));
        lm.tblDocHeader.setValue(QStringLiteral("WTypeID"), 10);
        lm.tblDocHeader.setValue(QStringLiteral("DDate"), day);
        // Matches the lines below: five at 10.5 make 52.5.
        lm.tblDocHeader.setValue(QStringLiteral("FDocAmount"), 52.5);
        lm.tblDocHeader.setValue(QStringLiteral("DSysDate"), QDateTime::currentDateTime());
    });
    fill(lm.tblDocLine, rows.at(QStringLiteral("DocLine.DB")), [&](int i) {
        lm.tblDocLine.setValue(QStringLiteral("WDocID"), i / 5 + 1);
        lm.tblDocLine.setValue(QStringLiteral("WDocLineID"), i % 5 + 1);
        lm.tblDocLine.setValue(QStringLiteral("FQtyShipped"), 1.0);
        lm.tblDocLine.setValue(QStringLiteral("FInclusiveAmt"), 10.5);
    });
    fill(lm.LMTransAct, rows.at(QStringLiteral("TransAct.DB")), [&](int i) {
        lm.LMTransAct.setValue(QStringLiteral("WTransactionID"), i + 1);
        lm.LMTransAct.setValue(QStringLiteral("WBatchID"), 1);
        lm.LMTransAct.setValue(QStringLiteral("WAccountID"), 9);
        lm.LMTransAct.setValue(QStringLiteral("DDate"), day);
        lm.LMTransAct.setValue(QStringLiteral("FAmount"), -52.5);
    });
    fill(lm.LMBatCon, rows.at(QStringLiteral("BatCon.DB")), [&](int i) {
        lm.LMBatCon.setValue(QStringLiteral("WBatchID"), i + 1);
        lm.LMBatCon.setValue(QStringLiteral("SBatchNumber"), QStringLiteral("QPOS%1").arg(i + 1));
    });
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    lm.CloseLedgerConnection();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int sales = argc > 1 ? std::atoi(argv[1]) : 2000;
    TestSchema schema;
    QSqlDatabase db = schema.open(QStringLiteral("bench"));
    QTemporaryDir books, floorBooks;
    // Both sets of books get the same size, so the run and the floor append to tables that start
    // out alike.
    const LedgerBooks::Size size{Accounts, Periods};
    CreateLedgerBooks(books.path(), 2024, size);
    CreateLedgerBooks(floorBooks.path(), 2024, size);
    IniFile ini(books.filePath(QStringLiteral("vorpellPOS.ini")));
    ini.writeString(Keys::LMPath, books.path());
    ini.writeString(Keys::LMCashDebNo, QStringLiteral("CASH01"));
    ini.writeString(Keys::LMBankNo, QStringLiteral("6"));
    ini.writeString(Keys::LMTaxId, QStringLiteral("7"));
    ini.writeString(Keys::LMBatchTypeId, QStringLiteral("3"));
    ini.writeString(Keys::LMDebCntrlAccID, QStringLiteral("4"));
    MakeSales(db, sales);

    TLMData lm(ini);
    ExtractList errors;
    ScriptedPrompt prompt;
    prompt.chooseFile(QString());
    // Taken before the clock starts; the books may hold rows already, and only those the run adds
    // should count.
    const std::map<QString, int> before = RowCounts(books.path());
    QElapsedTimer t;
    t.start();
    // Selecting the invoices is inside the timed part, as it belongs to what the cash-up's button
    // sets off.
    const ShiftSelection selection{ShiftInvoices(db, std::nullopt, std::nullopt), {}};
    PostShiftToLedger({db, ini, lm, prompt, errors}, selection, {});
    const double run = double(t.nsecsElapsed()) / 1e9;
    const int marked = SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE ShiftSet <> ''")).toInt();

    std::map<QString, int> rows = RowCounts(books.path());
    int appended = 0;
    for (auto &[table, n] : rows) {
        // Turns the total into the rows the run added, in place through the reference. Floor is
        // then given these differences and the printout shows them. at() finds each table because
        // both maps are built from the same list of names.
        n -= before.at(table);
        appended += n;
    }
    const double floor = Floor(floorBooks.path(), rows);
    const double ratio = run / floor;
    std::printf("end of shift: %d sales of %d lines (%d posted and marked) into %d accounts x %d periods\n", sales, Lines, marked,
                Accounts, Periods);
    std::printf("  run            %7.3f s  (%d rows appended: %d messages, %d documents, %d lines, %d transactions, %d batches)\n",
                run, appended, rows[QStringLiteral("message.DB")], rows[QStringLiteral("DocHead.DB")],
                rows[QStringLiteral("DocLine.DB")], rows[QStringLiteral("TransAct.DB")], rows[QStringLiteral("BatCon.DB")]);
    std::printf("  layer floor    %7.3f s  (the same rows appended alone)\n", floor);
    std::printf("  ratio          %7.2fx  (target %.1fx) %s\n", ratio, Target, ratio <= Target ? "met" : "NOT MET");
    // Speed counts only for a complete run: each sale must be marked and the closing message told,
    // or the status is 1 whatever the ratio.
    if (marked != sales || !prompt.told.contains(QStringLiteral("Finished with End of Shift!"))) {
        std::printf("  the run did not post every sale: %s\n", qPrintable(prompt.shown.join(QLatin1Char('|'))));
        return 1;
    }
    return ratio <= Target ? 0 : 1;
}
