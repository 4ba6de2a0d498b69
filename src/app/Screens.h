#pragma once
// The one place where the subsystems' windows are attached to the main window's
// launchers. Each launcher opens a fresh window modally; the main window has
// already admitted the user.

#include "branches/ui/BranchScreens.h"
#include "branches/ui/ListsMnu.h"
#include "purchasing/ui/PurchaseFrm.h"

#include <QHash>
#include <QString>

#include <functional>

class PrintTarget;
class Prompt;
class QWidget;
class TDataForm2;
class TLMData;
class TMainForm;
class TUserForm;

// "Setup": the setup window, with the drawer test and the ledger settings.
void AttachSetup(TMainForm &mainForm, TUserForm &userForm, TDataForm2 &dm, TLMData &lm, Prompt &prompt);

// "Point of Sale": the sale screen, with the debtor account picker, the labels of
// its document (previewed) and the lay-buy screen; "Lay Buy": lay-buys looked up
// and paid. Receipts and statements go to the printer.
void AttachSaleScreens(TMainForm &mainForm, TDataForm2 &dm, TLMData &lm, Prompt &prompt, PrintTarget &printer,
                       PrintTarget &preview);

// What other subsystems lend the stock screen; an empty entry leaves its control disabled.
struct StockScreenLinks {
    // "Search for Stock": shows the stock search window modally over `parent` with
    // its SearchMode "Stock"; the item chosen there is the shared stock dataset's
    // current item when it returns.
    std::function<void(QWidget *parent)> searchForStock;
    // "Update to LM": the head-office item (its Nr) onto its ledger item.
    std::function<void(qlonglong stockNr)> updateToLedger;
};

// "Stock Admin": the stock screen; its labels go to the printer.
void AttachStockScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                        StockScreenLinks links = {});

// "Purchase Inv", "Requisitions" and "Orders": the purchase window in the mode the
// main window hands over.
void AttachPurchaseScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                           PurchaseScreenLinks links = {});

// "Branch Admin": the branch screen; its "Transfer Branch Stock" opens the transfer
// screen, whose sheet goes to the printer.
void AttachBranchScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                         TransferLabels labels);

// "Various Lists or Runs": the lists window with the openers lent to it.
void AttachListsMenu(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, ListsMenuLinks links);
