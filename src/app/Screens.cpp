/*
 * Registers, under the main window's launcher names, callbacks that open the program's screens.
 * Apart from the setup window, which already exists, each callback builds its form on the stack,
 * lends it what it needs from other subsystems, and runs it with exec(), so the form is gone when
 * the launcher returns. The data module, prompt and print targets are captured by reference and
 * must outlive every use of the launchers. Links and labels are captured by value.
 */
#include "app/Screens.h"

#include "branches/ui/BranchFrm.h"
#include "core/DataFrm2.h"
#include "ledger/LMDataMod.h"
#include "ledger/ui/LMsettingsFrm.h"
#include "ledger/ui/SaleDebtorPicker.h"
#include "pos/Devices.h"
#include "pos/ui/InvoiceFrm.h"
#include "pos/ui/LayBuyFrm.h"
#include "shell/MainFrm.h"
#include "shell/UserFrm.h"
#include "stock/BarcodeLabels.h"
#include "stock/ui/StockFrm.h"
#include "stock/ui/StockScreens.h"

void AttachSetup(TMainForm &mainForm, TUserForm &userForm, TDataForm2 &dm, TLMData &lm, Prompt &prompt)
{
    mainForm.setOpener(QStringLiteral("Setup"), [&userForm](const QString &) { userForm.exec(); });
    userForm.setKickDrawer([&dm] { KickDrawer(dm.settings()); });
    userForm.setLedmoorSetup([&userForm, &dm, &lm, &prompt] {
        TLMSettingsForm form(dm.settings(), lm, prompt, &userForm);
        form.exec();
    });
}

void AttachSaleScreens(TMainForm &mainForm, TDataForm2 &dm, TLMData &lm, Prompt &prompt, PrintTarget &printer,
                       PrintTarget &preview)
{
    // Capturing by [&] is sound after this function returns because every parameter is itself a
    // reference: the closure refers to the caller's objects, not to locals.
    mainForm.setOpener(QStringLiteral("Point of Sale"), [&](const QString &) {
        TInvoiceForm form(dm, prompt, printer, &mainForm);
        form.setLabelPrinting([&] {
            const Dataset &doc = dm.InvoiceTable;
            // Looked up when the labels are asked for, not when the form opens, so it is the
            // document current at that moment. An inactive dataset or no current row gives 0.
            const qlonglong nr = doc.isActive() && doc.currentRow() >= 0 ? doc.integer(QStringLiteral("Nr")) : 0;
            ShowBarcodeLabels(dm, prompt, preview, LabelSources::InvItem, nr, &form);
        });
        form.setDebtorPicker([&] { PickSaleDebtor(lm, prompt, dm.InvoiceTable, &form); });
        form.setLayBuyScreen([&] {
            TLayBuyForm layBuy(dm, prompt, printer, QStringLiteral("POS"), &form);
            // Hands over the sale's total as it stands at this click, and has to come before
            // exec(), which blocks until the window closes.
            layBuy.preparePos(form.SaleTotal);
            layBuy.exec();
        });
        form.exec();
    });
    mainForm.setOpener(QStringLiteral("Lay Buy"), [&](const QString &mode) {
        TLayBuyForm layBuy(dm, prompt, printer, mode, &mainForm);
        layBuy.exec();
    });
}

void AttachStockScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                        StockScreenLinks links)
{
    mainForm.setOpener(QStringLiteral("Stock Admin"), [&mainForm, &dm, &prompt, &printer, links](const QString &) {
        TStockForm form(dm, prompt, printer, &mainForm);
        if (links.searchForStock)
            form.setStockSearch(links.searchForStock);
        if (links.updateToLedger)
            form.setLedgerUpdate(links.updateToLedger);
        form.exec();
    });
}

void AttachPurchaseScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                           PurchaseScreenLinks links)
{
    // links is copied into the closure, since the parameter is gone by the time the launcher is
    // used.
    mainForm.setOpener(QStringLiteral("Purchase Inv"), [&mainForm, &dm, &prompt, &printer, links](const QString &mode) {
        TPurchaseForm form(dm, prompt, printer, mode, links, &mainForm);
        form.exec();
    });
}

void AttachListsMenu(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, ListsMenuLinks links)
{
    mainForm.setOpener(QStringLiteral("Various Lists or Runs"), [&mainForm, &dm, &prompt, links](const QString &) {
        TListsMenu menu(dm, prompt, &mainForm);
        for (auto it = links.constBegin(); it != links.constEnd(); ++it)
            menu.setOpener(it.key(), it.value());
        menu.exec();
    });
}

void AttachBranchScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                         TransferLabels labels)
{
    mainForm.setOpener(QStringLiteral("Branch Admin"), [&mainForm, &dm, &prompt, &printer, labels](const QString &) {
        TBranchForm form(dm, prompt, &mainForm);
        // Here [&] refers to the outer closure's copy of labels, which is enough because the form
        // never outlives this call.
        form.setTransferScreen([&](qlonglong nr, const QString &name, QWidget *parent) {
            ShowStockTransfers(dm, prompt, printer, labels, nr, name, parent);
        });
        form.exec();
    });
}
