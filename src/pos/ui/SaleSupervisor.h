#pragma once
// The supervisor on the sale screen: the "Password" panel of "Su Login (F8)" that
// lifts the screen's rules for the cashier, "Su Disable (F9)", and the functions
// of the "Edit" menu: deleting a document, clearing all documents, and marking a
// document as not end-of-shifted.

#include <QObject>

class QGroupBox;
class QWidget;
class TInvoiceForm;

class SaleSupervisor : public QObject {
public:
    explicit SaleSupervisor(TInvoiceForm &form);

    QGroupBox *buildPasswordPanel(QWidget *parent);

    void SuLoginClick();
    void SuConfirmClick();
    void SuDisableClick();
    void DeleteInvoiceClick();
    void ClearAllInvoicesClick();
    void MarkNotEndOfShiftedClick();

private:
    TInvoiceForm &m_form;
};
