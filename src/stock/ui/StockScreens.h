#pragma once
// Attaches the stock screens to the main window's launchers, and opens the stock
// windows that other screens reach with one call.

#include <QString>

#include <functional>

class PrintTarget;
class Prompt;
class QWidget;
class TDataForm2;
class TMainForm;

// What other subsystems lend the stock screen; an empty entry leaves its control disabled.
struct StockScreenLinks {
    // "Search for Stock": shows the stock search window modally over `parent` with
    // its SearchMode "Stock"; the item chosen there is the shared stock dataset's
    // current item when it returns.
    std::function<void(QWidget *parent)> searchForStock;
};

// "Stock Admin" opens a fresh stock screen modally (the main window has already
// admitted the user); its labels go to the printer.
void AttachStockScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                        StockScreenLinks links = {});

// The label window over `parent`, modally, for a source ("StockA", "StockT" with
// the transfer's Nr, "InvItem" with the sales document's Nr). The caller admits
// the user first.
void ShowBarcodeLabels(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const QString &labelSource,
                       qlonglong sourceNr, QWidget *parent);

// The stock reports window over `parent`, modally. The caller admits the user first.
void ShowStockReports(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, QWidget *parent);
