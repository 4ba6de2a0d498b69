#pragma once
// Attaches the purchase window to the main window's purchase panel.

#include "PurchaseFrm.h"

class Prompt;
class PrintTarget;
class TDataForm2;
class TMainForm;

// "Purchase Inv", "Requisitions" and "Orders" open a fresh purchase window
// modally in the mode the main window hands over (it has admitted the user).
void AttachPurchaseScreens(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                           PurchaseScreenLinks links = {});
