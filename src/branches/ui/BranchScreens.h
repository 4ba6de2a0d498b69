#pragma once
// The stock transfer screen that the branch screen opens, and the two head-office
// runs the lists window starts.

#include "branches/ui/ListsMnu.h"

#include <functional>

class PrintTarget;
class TDataForm;

// Opens the label window for a stock transfer's items over a window.
using TransferLabels = std::function<void(qlonglong transferNr, QWidget *parent)>;

// The stock transfer screen of a branch over parent, modally.
void ShowStockTransfers(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const TransferLabels &labels, qlonglong branchNr,
                        const QString &branchName, QWidget *parent);

// "Send Transactions to HQ" and "Stock from HQ" on the head-office data module.
ListsMenuLinks HeadOfficeRuns(TDataForm2 &dm, TDataForm &hq, Prompt &prompt);
