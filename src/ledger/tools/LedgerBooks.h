#pragma once
// A complete set of ledger books for tests and demonstrations, written with
// pxlib alone (so that the books do not depend on the layer that reads them):
// every table the link reads and writes with the fields it uses, plus fields of
// Ledmoor's own that the program must leave alone, the named index
// "Ind_AccountCode" of Account.DB, the counter row, the periods of one year,
// accounts of every type with their totals, tax accounts, batch types, users,
// salesman groups, debtor and creditor details and a few stock items.

#include <QString>
#include <QStringList>

namespace LedgerBooks {

struct Account {
    int id;
    const char *code;
    const char *description;
    int type; // 0 general ledger, 1 debtor, 2 creditor, 3 bank, 4 tax
};

// In the order of the rows in Account.DB (neither code nor description order).
inline constexpr Account Accounts[] = {
    {1, "100000", "Sales", 0},
    {2, "200000", "Cost of Sales", 0},
    {3, "300000", "Stock Control", 0},
    {4, "400000", "Debtors Control", 0},
    {5, "500000", "Creditors Control", 0},
    {6, "800000", "Bank Current Account", 3},
    {7, "850000", "Output VAT", 4},
    {8, "860000", "Input VAT", 4},
    {9, "CASH01", "Cash Sales", 1},
    {10, "ABB001", "Abbey Builders", 1},
    {11, "BRO001", "Brown & Sons", 1},        // no row in Debtor.DB
    {12, "LAY001", "Lay-Buy Debtors", 1},
    {13, "CAB001", "Cabinet Makers", 2},
    {14, "PAI001", "Paint Suppliers", 2},     // no row in creditor.DB
    {15, "LBD001", "Lay-Buy Deposits", 2},
    {16, "810000", "Petty Cash", 3},
};
inline constexpr int AccountCount = int(sizeof(Accounts) / sizeof(Accounts[0]));

// Next free numbers in Global.DB.
inline constexpr int NextAccountId = 17;
inline constexpr int NextDocId = 1;
inline constexpr int NextMessageId = 1;
inline constexpr int NextStockId = 4;
inline constexpr int NextTransactionId = 1;
inline constexpr int NextBatchId = 1;

inline constexpr int BatchTypeCount = 4; // 1 "Cash Book" .. 4 "Payments"
inline constexpr int PeriodCount = 12;   // one per month of the year
inline constexpr int TotalsPerAccount = 41;

// Every file the books consist of.
QStringList Files();

// Larger books for measurements: more accounts (debtors "D00017"... after the
// ones above, each with an actual total for period 0 and every period) and
// more monthly periods from January of the year on.
struct Size {
    int accounts = AccountCount;
    int periods = PeriodCount;
};

} // namespace LedgerBooks

// Creates the books in folder (made when missing) for the given year. Refuses
// with FileError, writing nothing, when any of the files exists already.
void CreateLedgerBooks(const QString &folder, int year, const LedgerBooks::Size &size = {});
