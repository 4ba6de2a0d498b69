/*
 * Opens the stock windows as modal dialogs. Each form lives on the stack, so exec() holds the
 * caller until the user closes it and the window's state ends there. Only the stock screen is hung
 * on a main window launcher; the other two open directly when called.
 */
#include "StockScreens.h"

#include "BarcodePrintingFrm.h"
#include "StockFrm.h"
#include "StockReportsFrm.h"

#include "core/ui/MainFrm.h"

void AttachStockScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                        StockScreenLinks links)
{
    // The opener runs after this function has returned: links is therefore copied, while the four
    // captured references must outlive the main window's use of it.
    mainForm.setOpener(QStringLiteral("Stock Admin"), [&mainForm, &dm, &prompt, &printer, links](const QString &) {
        TStockForm form(dm, prompt, printer, &mainForm);
        if (links.searchForStock)
            form.setStockSearch(links.searchForStock);
        form.exec();
    });
}

void ShowBarcodeLabels(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const QString &labelSource,
                       qlonglong sourceNr, QWidget *parent)
{
    TBarcodePrintingForm form(dm, prompt, printer, labelSource, sourceNr, parent);
    form.exec();
}

void ShowStockReports(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, QWidget *parent)
{
    TStockReportsForm form(dm, prompt, printer, parent);
    form.exec();
}
