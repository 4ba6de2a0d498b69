#include "app/Screens.h"

#include "branches/ui/BranchFrm.h"
#include "shell/MainFrm.h"
#include "stock/ui/StockFrm.h"

void AttachStockScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                        StockScreenLinks links)
{
    mainForm.setOpener(QStringLiteral("Stock Admin"), [&mainForm, &dm, &prompt, &printer, links](const QString &) {
        TStockForm form(dm, prompt, printer, &mainForm);
        if (links.searchForStock)
            form.setStockSearch(links.searchForStock);
        form.exec();
    });
}

void AttachPurchaseScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                           PurchaseScreenLinks links)
{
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
        form.setTransferScreen([&](qlonglong nr, const QString &name, QWidget *parent) {
            ShowStockTransfers(dm, prompt, printer, labels, nr, name, parent);
        });
        form.exec();
    });
}
