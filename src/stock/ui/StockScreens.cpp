#include "StockScreens.h"

#include "StockFrm.h"

#include "core/ui/MainFrm.h"

void AttachStockScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, StockScreenLinks links)
{
    mainForm.setOpener(QStringLiteral("Stock Admin"), [&mainForm, &dm, &prompt, links](const QString &) {
        TStockForm form(dm, prompt, &mainForm);
        if (links.searchForStock)
            form.setStockSearch(links.searchForStock);
        form.exec();
    });
}
