#pragma once
// The stock windows that other screens open with one call.

#include <QString>

class PrintTarget;
class Prompt;
class QWidget;
class TDataForm2;

// The label window over `parent`, modally, for a source ("StockA", "StockT" with
// the transfer's Nr, "InvItem" with the sales document's Nr). The caller admits
// the user first.
void ShowBarcodeLabels(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const QString &labelSource,
                       qlonglong sourceNr, QWidget *parent);

// The stock reports window over `parent`, modally. The caller admits the user first.
void ShowStockReports(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, QWidget *parent);
