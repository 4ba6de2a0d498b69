#pragma once
// The sale screen: a cashier rings up a sale by barcode or from the stock search,
// edits lines within the markup and rights rules, fills in the customer, tenders
// and closes, browses and finds earlier documents, and a supervisor may lift the
// screen's rules for the cashier.
//
// The form keeps the document list, the header and item entry (InvoiceFrm.cpp;
// its controls are laid out in InvoiceFrmControls.cpp); its parts keep the rest:
// the line grid (SaleLinesGrid), the tender panel with closing (SaleTenderPanel),
// browsing and finding (SaleBrowser) and the supervisor's login and functions
// (SaleSupervisor). Every control and handler keeps its name on the form.

#include "core/Money.h"
#include "pos/SaleRules.h"
#include "pos/print/PrintDocument.h"

#include <QDialog>

#include <functional>
#include <optional>

class DBGrid;
class FocusMoves;
class PrintTarget;
class Prompt;
class QAction;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class SaleBrowser;
class SaleLinesGrid;
class SaleSupervisor;
class SaleTenderPanel;
class SaleTendering;
class TDataForm2;
class TStockSearchForm;

// What the screen hands to the drawer and the printers.
struct SaleOutputs {
    // After a sale was closed (or for a reprint), once "Do you want to print the
    // Receipt?" was answered: the drawer and the receipt or printed document.
    std::function<void(qlonglong documentNr, const PrintInputs &in, bool printReceipt)> afterSale;
    // "Print Quote": the document numbered if it has none, printed as a quotation.
    std::function<void(qlonglong documentNr, const PrintInputs &in)> printQuote;
};
// The drawer, the receipt port and the printer of the workstation's settings.
SaleOutputs PosSaleOutputs(const TDataForm2 &dm, PrintTarget &target);

class TInvoiceForm : public QDialog {
    Q_OBJECT
public:
    // prompt: the program's message boxes and questions.
    TInvoiceForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, QWidget *parent = nullptr);
    ~TInvoiceForm() override;

    // Tests and other callers may replace where the outputs go.
    void setOutputs(SaleOutputs outputs) { m_outputs = std::move(outputs); }
    const SaleOutputs &outputs() const { return m_outputs; }
    // What a print job is told about the sale on the screen.
    PrintInputs printInputs() const;
    // Screens of other parts: the debtor account picker ("InvDebAcc"), the lay-buy
    // screen ("POS") and the label window ("InvItem").
    void setDebtorPicker(std::function<void()> fn) { m_debtorPicker = std::move(fn); }
    void setLayBuyScreen(std::function<void()> fn) { m_layBuyScreen = std::move(fn); }
    void setLabelPrinting(std::function<void()> fn) { m_labelPrinting = std::move(fn); }

    // --- screen state ---------------------------------------------------------
    Money SaleTotal;
    QString SupervisorOverride = QStringLiteral("False");
    QString QuoteFlag;
    QString PrintOrigin;
    Money ChosenPrice;
    // FirstTender, SecondTender and PayCode.
    SaleTendering &tendering() const;

    TStockSearchForm *stockSearch() const { return m_search; }
    bool dataLinksEnabled() const;

    // --- controls by their names ------------------------------------------------
    QToolButton *InsertButton = nullptr;
    QToolButton *EditButton = nullptr;
    QToolButton *SaveButton = nullptr;
    QToolButton *PrintButton = nullptr;
    QToolButton *JvSpeedButton11 = nullptr;
    QToolButton *UndoButton = nullptr;
    QToolButton *JvSpeedButton1 = nullptr;
    QToolButton *JvSpeedButton2 = nullptr;
    QToolButton *JvSpeedButton4 = nullptr;
    QToolButton *JvSpeedButton5 = nullptr;
    QToolButton *JvSpeedButton7 = nullptr;
    QToolButton *JvSpeedButton10 = nullptr;
    QGroupBox *SearchPanel = nullptr;
    QLineEdit *FindInvEdit = nullptr;
    QSpinBox *JvSpinEdit1 = nullptr;
    QPushButton *JvBitBtn3 = nullptr;
    QGroupBox *PasswordPanel = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QPushButton *SuConfirmButton = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *SearchButton = nullptr;
    QPushButton *CloseInvButton = nullptr;
    QToolButton *JvSpeedButton3 = nullptr;
    QToolButton *JvSpeedButton8 = nullptr;
    QToolButton *JvSpeedButton9 = nullptr;
    DBGrid *JvDBGrid1 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *JvBitBtn1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *JvBitBtn2 = nullptr;
    QLineEdit *CashEdit = nullptr;
    QLineEdit *CreditCardEdit = nullptr;
    QLineEdit *ChequesEdit = nullptr;
    QLineEdit *OtherEdit = nullptr;
    QLabel *OtherLabel = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *DBEdit1 = nullptr, *DBEdit2 = nullptr, *DBEdit3 = nullptr, *DBEdit4 = nullptr, *DBEdit5 = nullptr,
              *DBEdit6 = nullptr, *DBEdit7 = nullptr, *DBEdit8 = nullptr, *DBEdit9 = nullptr, *DBEdit10 = nullptr,
              *DBEdit11 = nullptr, *DBEdit12 = nullptr, *DBEdit13 = nullptr, *DBEdit14 = nullptr, *DBEdit15 = nullptr;
    QDateEdit *InvoiceDateEdit = nullptr;
    QLabel *ShiftSetText = nullptr, *SyncHQText = nullptr, *CUSetText = nullptr;
    QPushButton *Button2 = nullptr;
    QGroupBox *AdditionsPanel = nullptr;
    QLabel *Total = nullptr;
    QLabel *VAT = nullptr;
    QLabel *Change = nullptr;
    QLabel *DescDisp = nullptr;
    QLabel *InvoiceNoLabel = nullptr;
    QLabel *StatusLabel = nullptr;
    QAction *EnableSecondPrice = nullptr;
    QAction *ShowAllInvoices = nullptr;
    QAction *DeleteInvoiceAction = nullptr;
    QAction *ClearAllInvoicesAction = nullptr;
    QAction *MarkNotShiftedAction = nullptr;

public Q_SLOTS:
    // The document list and header.
    void LoadInvoiceList();
    void RefreshInvoiceHeader();
    void RecalcSaleTotals();
    bool SaveHeader();
    void NewInvClick();
    void EditButtonClick();
    void UndoButtonClick();
    void AddProductsClick();
    void InvoiceDetailClick();
    // Item entry.
    void Edit1Enter();
    void SearchButtonClick();
    void InsertProduct();
    void GridDeleteLine();
    // Tendering and closing.
    void CloseInvoiceClick();
    void Button1Click();
    void PrintButtonClick();
    void PrintQuoteClick();
    void DebtorAccountClick();
    void LayBuyClick();
    void LabelsClick();
    // Browsing and supervisor functions.
    void PreviousInvoiceClick();
    void NextInvoiceClick();
    void FindInvoiceClick();
    void SuLoginClick();
    void SuConfirmClick();
    void SuDisableClick();
    void DeleteInvoiceClick();
    void ClearAllInvoicesClick();
    void MarkNotEndOfShiftedClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    void changeEvent(QEvent *event) override;

private:
    friend class SaleBrowser;
    friend class SaleLinesGrid;
    friend class SaleSupervisor;
    friend class SaleTenderPanel;

    void buildControls();
    QLayout *buildSpeedButtons();
    QGroupBox *buildHeaderPanel();
    QGroupBox *buildAdditionsPanel();
    QLayout *buildItemEntry();
    QWidget *buildDisplayPanel();
    void buildMenus();
    void watchFocus();
    void FormShow();
    // SaleTotal, the total and VAT shown and the line colours, from the stored
    // lines; the tender edits are left as typed. False (the error shown) when the
    // server could not be read.
    bool refreshSaleTotal(std::optional<qlonglong> scannedItem = std::nullopt);
    // Older sales stored without an end-of-shift mark get the empty one.
    void markUnshiftedSales();
    void controlEntered(QWidget *control);
    void controlLeft(QWidget *control);
    void functionKeys(QKeyEvent *event);

    // The document: the invoice dataset's current row.
    bool hasDocument() const;
    qlonglong documentNr() const;
    QString state() const;
    bool isClosedState() const;
    bool cashSale() const;
    bool rightsAtLeast(int level) const;
    bool overrideOn() const { return SupervisorOverride == QLatin1String("True"); }
    bool itemEntryRefused();
    void setDataLinks(bool on);
    void setHeaderEditable(bool on);
    void dateEdited();
    // The document and its lines read again (another till may have changed it).
    void rereadDocument();
    void reopenLines();
    // Before an action: a connection the server dropped is opened again, and when
    // it was (here or by any statement since), the rows on the screen are read
    // again so the screen shows what the server holds. False, with the error
    // shown, when the server cannot be reached; the action stops then.
    bool catchUpWithServer();
    QString otherDescr() const;

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    SaleOutputs m_outputs;
    std::function<void()> m_debtorPicker;
    std::function<void()> m_layBuyScreen;
    std::function<void()> m_labelPrinting;
    TStockSearchForm *m_search = nullptr;
    FocusMoves *m_focus = nullptr;
    SaleLinesGrid *m_lines = nullptr;
    SaleTenderPanel *m_tenders = nullptr;
    SaleBrowser *m_browser = nullptr;
    SaleSupervisor *m_supervisor = nullptr;
    bool m_shown = false;
    bool m_settingDate = false;
    quint64 m_generation = 0; // the connection's opening the rows on the screen were read over
};
