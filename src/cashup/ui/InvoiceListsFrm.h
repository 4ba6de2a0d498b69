#pragma once
// The invoice lists: a user's sales of a day, and of a period the sales, the
// open and the closed lay-buys and the closed purchase invoices, each in a
// print preview with its totals excluding and including VAT; and the period's
// sales in the grid export window.

#include "cashup/InvoiceLists.h"

#include <QDialog>

class PrintTarget;
class Prompt;
class QComboBox;
class QDateEdit;
class QPushButton;
class TDataForm2;

class TInvoiceListsForm : public QDialog {
    Q_OBJECT
public:
    TInvoiceListsForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &target, QWidget *parent = nullptr);

    QComboBox *DBLookupComboBox1 = nullptr;
    QDateEdit *DateListEdit = nullptr;
    QPushButton *DailyPrintButton = nullptr;
    QDateEdit *Fromdate = nullptr;
    QDateEdit *ToDate = nullptr;
    QPushButton *InvoiceListButton = nullptr;
    QPushButton *OpenLayBuyButton = nullptr;
    QPushButton *ClosedLayBuyButton = nullptr;
    QPushButton *PurchaseListButton = nullptr;
    QPushButton *InvExportButton = nullptr;
    QPushButton *CloseButton = nullptr;

public Q_SLOTS:
    void DailyPrintClick();
    void MonthlyPrintClick(PeriodInvoiceList which);
    void InvExportClick();

protected:
    void done(int result) override;

private:
    void print(const std::function<InvoiceList()> &list);

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    PrintTarget &m_target;
};
