#pragma once
// Attaches the stock screens to the main window's launchers.

#include <QString>

#include <functional>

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
// admitted the user).
void AttachStockScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, StockScreenLinks links = {});
