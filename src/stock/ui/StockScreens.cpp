#include "StockScreens.h"

#include "BarcodePrintingFrm.h"
#include "StockReportsFrm.h"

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
