#pragma once
// "Lay Buy": turns the sale on the sale screen into a lay-buy (mode "POS"), and
// looks up lay-buys, takes their payments and prints their statements (mode
// "MAIN", from the main window). The screen works on the data module's invoice,
// line and payment datasets; accepting and paying are units of work of the
// lay-buy rules, after which the datasets are read again.

#include "core/Money.h"
#include "core/Refusal.h"

#include <QDialog>

class DBGrid;
class FieldLink;
class PrintTarget;
class Prompt;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TDataForm2;
enum class LayBuySearch;

class TLayBuyForm : public QDialog {
    Q_OBJECT
public:
    TLayBuyForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const QString &mode, QWidget *parent = nullptr);
    ~TLayBuyForm() override;

    // Mode "POS", before the window is shown: the sale screen hands over its
    // total; the total label, the term (Edit2) and the proposed deposit (Edit1)
    // are filled from it and the settings. The sale is the invoice dataset's
    // current document.
    void preparePos(Money saleTotal);

    // --- screen state -------------------------------------------------------------
    QString LayBuyMode;                           // "POS" or "MAIN"
    Money LayBuyOwing;                            // InvTotal less the payment rows
    Money LayBuyPaid;                             // the payment rows' sum
    bool PaymentTypeChosen = false;               // set when the cashier moves on from a payment-type box
    QString LayBuySort = QStringLiteral("InvNo"); // the list's sort clause
    Money SaleTotal;                              // "POS": the sale's total

    // --- controls by their names ----------------------------------------------------
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr; // "Lay Buy details"
    QWidget *TabSheet2 = nullptr; // "Items / Age"
    QWidget *TabSheet3 = nullptr; // "Transactions / Payments"
    QWidget *TabSheet4 = nullptr; // "Initial Lay Buy Setup"

    // page 1
    QLineEdit *Edit3 = nullptr; // "Search Lay Buy Accounts"
    QPushButton *SearchInvNoButton = nullptr;
    QPushButton *SearchNameButton = nullptr;
    QPushButton *SearchRefButton = nullptr;
    DBGrid *JvDBGrid2 = nullptr;
    QGroupBox *DetailPanel = nullptr; // "Lay Buy Detail"
    QLineEdit *LayBuyNoEdit = nullptr;
    QLineEdit *DBEdit1 = nullptr;  // ClientName
    QLineEdit *DBEdit2 = nullptr;  // ClientVatNo ("Ref")
    QLineEdit *DBEdit3 = nullptr;  // ClientAdr1
    QLineEdit *DBEdit4 = nullptr;  // ClientAdr2
    QLineEdit *DBEdit5 = nullptr;  // ClientAdr3
    QLineEdit *DBEdit6 = nullptr;  // ClientPCode
    QLineEdit *DBEdit7 = nullptr;  // ClientTelW
    QLineEdit *DBEdit8 = nullptr;  // ClientTelC
    QLineEdit *DBEdit9 = nullptr;  // ClientEMail
    QLineEdit *DBEdit10 = nullptr; // RefNo ("Id:")
    QLineEdit *DBEdit11 = nullptr; // InvBy
    QDateEdit *DateTimePicker1 = nullptr;
    QPushButton *EditLayBuyButton = nullptr; // "Edit Lay Buy Inv."
    QPushButton *SaveLayBuyButton = nullptr; // "Save Lay Buy Inv Changes"
    QPushButton *NextButton1 = nullptr;

    // page 2
    DBGrid *JvDBGrid1 = nullptr; // the lines
    QLineEdit *PremiumEdit = nullptr, *Days30Edit = nullptr, *Days60Edit = nullptr, *Days90Edit = nullptr,
              *Days120Edit = nullptr;
    QPushButton *PreviousButton2 = nullptr;
    QPushButton *NextButton2 = nullptr;

    // page 3
    QDateEdit *DateTimePicker2 = nullptr; // "Payment Date:"
    QLineEdit *Edit4 = nullptr;           // "Premium:", the amount to pay
    QComboBox *JvComboBox1 = nullptr;     // "Payment type:"
    QPushButton *DoPaymentButton = nullptr;
    QPushButton *PrintStatementButton = nullptr;
    DBGrid *JvDBGrid3 = nullptr; // the payment rows
    QLabel *LayBuyTotalLabel = nullptr;
    QLabel *PayedLabel = nullptr;
    QLabel *OwingLabel = nullptr;
    QPushButton *PreviousButton3 = nullptr;

    // page 4
    QLabel *TotalLabel = nullptr;   // "Lay Buy Inv Total: R"
    QLineEdit *Edit2 = nullptr;     // "Term (Months):"
    QLineEdit *Edit1 = nullptr;     // "Deposit:"
    QComboBox *JvComboBox2 = nullptr;
    QLabel *PremiumLabel = nullptr; // the computed premium
    QPushButton *CalculatePremiumButton = nullptr;
    QPushButton *AcceptButton = nullptr;
    QGroupBox *DetailPanel2 = nullptr; // "Lay Buy Detail", editable
    QLineEdit *DBEdit12 = nullptr, *DBEdit13 = nullptr, *DBEdit14 = nullptr, *DBEdit15 = nullptr,
              *DBEdit16 = nullptr, *DBEdit17 = nullptr, *DBEdit18 = nullptr, *DBEdit19 = nullptr,
              *DBEdit20 = nullptr, *DBEdit21 = nullptr;
    QDateEdit *DateTimePicker3 = nullptr;

public Q_SLOTS:
    void LoadLayBuyList();
    void RefreshLayBuy();
    void JvDBGrid2TitleClick(int column);
    void SearchInvNoClick();
    void SearchNameClick();
    void SearchRefClick();
    void EditLayBuyClick();
    void SaveLayBuyClick();
    void CalculatePremiumClick();
    void AcceptClick();
    void DoPaymentClick();
    void PrintStatementClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void buildControls();
    QWidget *buildPage1();
    QWidget *buildPage2();
    QWidget *buildPage3();
    QWidget *buildPage4();
    void FormShow();
    bool hasDocument() const;
    QString state() const;
    bool saveIfEditing();
    // Saves a change being typed, turns the page; forward ("Next") refreshes.
    void goToPage(QWidget *page, bool forward);
    void setDetailEditable(bool on);
    void showDocumentDate(QDateEdit *picker);
    void dateEdited(QDateEdit *picker);
    void search(LayBuySearch by);
    void reloadInvoice();
    // The amount in the edit, or the refusal told and the edit focused.
    Refusable<Money> readAmount(QLineEdit *edit);
    // The term in Edit2, likewise.
    Refusable<int> readTerm();

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    PrintTarget &m_printer;
    QList<FieldLink *> m_detailLinks;    // page 1: read-only until edited
    qlonglong m_posDocument = 0;         // "POS": the sale handed over
    bool m_shown = false;
    bool m_settingDate = false;
    bool m_refreshing = false;
};
