/*
 * Hands the main form a callback that captures four objects by reference, so they must outlive it,
 * and copies links.
 */
#include "PurchaseScreens.h"

#include "core/ui/MainFrm.h"

void AttachPurchaseScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                           PurchaseScreenLinks links)
{
    mainForm.setOpener(QStringLiteral("Purchase Inv"), [&mainForm, &dm, &prompt, &printer, links](const QString &mode) {
        TPurchaseForm form(dm, prompt, printer, mode, links, &mainForm);
        form.exec();
    });
}
