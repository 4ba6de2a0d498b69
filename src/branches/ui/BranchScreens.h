#pragma once
// The branch screens on the main window's launcher "Branch Admin", and the two
// head-office runs the lists window starts.

#include "branches/ui/ListsScreens.h"

#include <functional>

class PrintTarget;
class TDataForm;

// Opens the label window for a stock transfer's items over a window.
using TransferLabels = std::function<void(qlonglong transferNr, QWidget *parent)>;

// "Branch Admin" opens the branch screen modally; its "Transfer Branch Stock"
// opens the transfer screen, whose sheet goes to printer.
void AttachBranchScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, TransferLabels labels);

// The stock transfer screen of a branch over parent, modally.
void ShowStockTransfers(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const TransferLabels &labels, qlonglong branchNr,
                        const QString &branchName, QWidget *parent);

// "Send Transactions to HQ" and "Stock from HQ" on the head-office data module.
ListsMenuLinks HeadOfficeRuns(TDataForm2 &dm, TDataForm &hq, Prompt &prompt);
