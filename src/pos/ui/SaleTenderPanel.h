#pragma once
// The sale screen's panel "Paid (F2) and Press 'Page Down' to Split the payment":
// the four tender edits, "Close Inv" and "Lay Buy (F6)", and closing the sale
// with its checks, the receipt question and the drawer. The tender rules are
// SaleTendering's; this part moves them to and from the edits. Entering an edit
// means the cashier moved there (the form's FocusMoves), never a message box
// closing over it.

#include "pos/SaleRules.h"
#include "pos/Tendering.h"

#include <QObject>

class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QWidget;
class TInvoiceForm;

class SaleTenderPanel : public QObject {
public:
    explicit SaleTenderPanel(TInvoiceForm &form);

    QGroupBox *build(QWidget *parent);
    SaleTendering tendering;

    // The tender edit, if the widget is one.
    std::optional<Tender> tenderOf(const QObject *widget) const;
    void entered(Tender tender);
    void left(Tender tender);
    // Page Down and Enter in a tender edit; true when the key was taken.
    bool keyPress(Tender tender, QKeyEvent *event);

    // All four edits "0.00", then the stored amount in the edit of the stored pay code.
    void showStoredTender(bool hasDocument, const QString &invoiceType, Money ammTendered);
    void clearEdits();

    void CloseInvoiceClick();
    void Button1Click();
    void finishingSteps();

private:
    QLineEdit *edit(Tender tender) const;
    TenderTexts texts() const;
    bool closeDocument();

    TInvoiceForm &m_form;
};
