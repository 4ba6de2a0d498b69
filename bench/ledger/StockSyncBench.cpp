// bench_stock_sync [ITEMS]
//
// "Stock from Ledmoor" over ITEMS (20,000) ledger stock items against a stock
// file of as many head-office items with the same codes, half of which differ
// from the ledger (a selling price and the quantity): the whole run as the
// lists window starts it (the ledger's items read, the local file read, each
// changed row written).
//
// Beside it, in the same run, the floor: reading Stock.DB through the table
// layer and running the same updates bare (the same statements, in the same
// transactions of a few hundred rows) on a second copy of the stock file.
// Target: the run within 3x of the floor. Exit status 0 when met. Run with
// bash scripts/bench.sh (it starts the private servers).

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ExtractList.h"
#include "core/IniFile.h"
#include "core/Money.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"
#include "ledger/StockSync.h"
#include "ledger/tools/LedgerBooks.h"
#include "support/ScriptedPrompt.h"
#include "support/TestSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double Target = 3.0;
constexpr int RowsPerTransaction = 500;

struct Item {
    QString code;
    double price1, price2, cost, qty;
};

Item LedgerItem(int i)
{
    return {QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')), 10.0 + (i % 400) * 0.5, 9.0 + (i % 400) * 0.5,
            6.0 + (i % 300) * 0.25, double(i % 50)};
}

Money Till(double ledger)
{
    return Money::rounded(static_cast<long double>(ledger) * 114 / 100);
}

void MakeLedgerItems(TLMData &lm, int items)
{
    lm.OpenLedgerConnection();
    ParadoxTable &t = lm.LMStockTable;
    t.open();
    for (int i = 0; i < items; ++i) {
        const Item it = LedgerItem(i);
        t.append();
        t.setValue(QStringLiteral("WStockID"), 100 + i);
        t.setValue(QStringLiteral("SStockCode"), it.code);
        t.setValue(QStringLiteral("SBarCodeNumber"), QStringLiteral("600%1").arg(i, 9, 10, QLatin1Char('0')));
        t.setValue(QStringLiteral("SDescription"), QStringLiteral("Item %1 (M%2)").arg(i).arg(i % 97));
        t.setValue(QStringLiteral("SExtraDesc"), QStringLiteral("extra %1").arg(i));
        t.setValue(QStringLiteral("FSellingPrice1"), it.price1);
        t.setValue(QStringLiteral("FSellingPrice2"), it.price2);
        t.setValue(QStringLiteral("FUnitCost"), it.cost);
        t.setValue(QStringLiteral("FQtyOnHand"), it.qty);
        t.setValue(QStringLiteral("FReorderQty"), 2.0);
        t.post();
    }
    lm.CloseLedgerConnection();
}

// The local stock file: the ledger's items as the till keeps them; every odd one
// with another selling price and quantity.
void MakeLocalItems(const QSqlDatabase &db, int items)
{
    Transaction t(db);
    // The books' own three items are in the ledger too: the till has them as they are.
    RunSql(db, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Barcode, ExtraDescr, CostPrice, SalesPrice, SalesPrice2, Qty, "
                              "StartingQty, AlertQty, NonStockItem) VALUES "
                              "('KET200', 'Kettle (K200)', '6001234500017', 'Ledmoor item', 68.40, 114.00, 108.30, 12, 12, 2, 'False'),"
                              "('TOA100', 'Toaster', '6001234500024', 'Ledmoor item', 171.00, 285.00, 273.60, 5, 5, 2, 'False'),"
                              "('IRN050', 'Steam Iron', '6001234500031', 'Ledmoor item', 125.40, 205.20, 199.50, 0, 0, 2, 'False')"));
    for (int from = 0; from < items; from += 500) {
        QString sql = QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Barcode, ExtraDescr, CostPrice, SalesPrice, SalesPrice2, "
                                     "Qty, StartingQty, AlertQty, NonStockItem) VALUES ");
        QVariantList values;
        for (int i = from; i < std::min(items, from + 500); ++i) {
            const Item it = LedgerItem(i);
            const bool changed = i % 2 == 1;
            const Money qty = Money::rounded(it.qty) + (changed ? Money::units(1) : Money());
            sql += (i == from ? QString() : QStringLiteral(",")) + QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, 2, 'False')");
            values << it.code << QStringLiteral("Item %1 (M%2)").arg(i).arg(i % 97) << QStringLiteral("600%1").arg(i, 9, 10, QLatin1Char('0'))
                   << QStringLiteral("extra %1").arg(i) << Till(it.cost).toString()
                   << (Till(it.price1) + (changed ? Money::units(1) : Money())).toString() << Till(it.price2).toString()
                   << qty.toString() << qty.toString();
        }
        RunSql(db, sql, values);
    }
    t.commit();
}

// The floor: Stock.DB read through the layer, then the same updates bare.
double Floor(TLMData &lm, const QSqlDatabase &db, int items)
{
    QElapsedTimer t;
    t.start();
    lm.OpenLedgerConnection();
    lm.LmStockInstall.open();
    int read = 0;
    for (int r = 0; r < lm.LmStockInstall.recordCount(); ++r)
        read += lm.LmStockInstall.value(r, QStringLiteral("SStockCode")).toString().isEmpty() ? 0 : 1;
    lm.CloseLedgerConnection();
    QSqlQuery nrs = RunSql(db, QStringLiteral("SELECT Nr, LMStockNo FROM stock_db WHERE BranchNo IS NULL ORDER BY Nr"));
    QHash<QString, qlonglong> nrOf;
    while (nrs.next())
        nrOf.insert(nrs.value(1).toString(), nrs.value(0).toLongLong());
    const int today = TodayCode();
    std::unique_ptr<Transaction> tx;
    int rows = 0;
    for (int i = 1; i < items; i += 2) {
        const Item it = LedgerItem(i);
        if (!tx)
            tx = std::make_unique<Transaction>(db);
        const QString qty = Money::rounded(it.qty).toString();
        RunSql(db, QStringLiteral("UPDATE stock_db SET `SalesPrice` = ?, `Qty` = ?, `StartingQty` = ?, `DateChanged` = ? WHERE Nr = ?"),
               {Till(it.price1).toString(), qty, qty, today, nrOf.value(it.code)});
        if (++rows >= RowsPerTransaction) {
            tx->commit();
            tx.reset();
            rows = 0;
        }
    }
    if (tx)
        tx->commit();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (read < items)
        std::printf("the floor read %d ledger items\n", read);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 20000;
    TestSchema runSchema, floorSchema;
    QSqlDatabase db = runSchema.open(QStringLiteral("run"));
    QSqlDatabase floorDb = floorSchema.open(QStringLiteral("floor"));
    QTemporaryDir books;
    CreateLedgerBooks(books.path(), 2024);
    IniFile ini(books.filePath(QStringLiteral("vorpellPOS.ini")));
    ini.writeString(Keys::LMPath, books.path());
    TLMData lm(ini);
    MakeLedgerItems(lm, items);
    MakeLocalItems(db, items);
    MakeLocalItems(floorDb, items);

    ExtractList errors;
    ScriptedPrompt prompt;
    QElapsedTimer t;
    t.start();
    const StockSyncResult result = SyncStockFromLedger({db, ini, lm, prompt, errors}, 5);
    const double run = double(t.nsecsElapsed()) / 1e9;
    const double floor = Floor(lm, floorDb, items);
    const double ratio = run / floor;

    const int right = SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM stock_db s WHERE s.BranchNo IS NULL AND s.DateChanged = ?"),
                               {TodayCode()}).toInt();
    std::printf("stock from Ledmoor: %d ledger items against %d local items, every second one changed\n", result.ledgerItems, items + 3);
    std::printf("  run            %7.3f s  (%d updated, %d created)\n", run, result.updated, result.created);
    std::printf("  floor          %7.3f s  (Stock.DB read through the layer, the same %d updates bare)\n", floor, items / 2);
    std::printf("  ratio          %7.2fx  (target %.1fx) %s\n", ratio, Target, ratio <= Target ? "met" : "NOT MET");
    if (result.updated != items / 2 || result.created != 0 || right != items / 2 || !prompt.told.contains(QStringLiteral("Finished with Sync"))) {
        std::printf("  the run did not change what it should: %d updated, %d created, %d rows of today; %s\n", result.updated,
                    result.created, right, qPrintable(prompt.shown.join(QLatin1Char('|'))));
        return 1;
    }
    return ratio <= Target ? 0 : 1;
}
