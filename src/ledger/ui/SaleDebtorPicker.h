#pragma once
// The sale screen's debtor button: the account picker over the ledger's debtors;
// the chosen debtor's code and details go into the sale on the screen.

class Dataset;
class Prompt;
class QWidget;
class TLMData;

// True when a debtor was chosen. The sale screen's caption follows the choice.
bool PickSaleDebtor(TLMData &lm, Prompt &prompt, Dataset &invoiceTable, QWidget *saleScreen);
