#pragma once
// Browsing the sale screen's document list ("Previous Invoice", "Next Invoice")
// and finding a document by number ("Search for Invoice").

#include <QObject>

class QGroupBox;
class QWidget;
class TInvoiceForm;

class SaleBrowser : public QObject {
public:
    explicit SaleBrowser(TInvoiceForm &form);

    QGroupBox *buildSearchPanel(QWidget *parent);
    void browse(int step);
    void FindInvoiceClick();

private:
    TInvoiceForm &m_form;
};
