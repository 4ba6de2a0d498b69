#pragma once
// "Purchase Invoice": the purchase window. The main window opens it in one of
// four modes (purchase invoices, orders, requisitions, goods received); the mode
// decides which documents it lists and how its buttons read. Header and lines
// are edited through the shared document and line datasets; closing, totals,
// deleting, transfers and spreadsheet imports are the purchasing logic's.

#include "purchasing/PurchaseClosing.h"
#include "purchasing/PurchaseDocuments.h"
#include "purchasing/PurchaseModes.h"
#include "purchasing/Requisitions.h"
#include "core/SheetTable.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DBGrid;
class FieldLink;
class Prompt;
class PrintTarget;
class QAction;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;
class SheetModel;
class TDataForm2;
class XlsWorkbook;

// What other subsystems lend the window; an empty entry leaves its control off.
struct PurchaseScreenLinks {
    // "Insert From Stock": the stock search window in its "Purchases" mode over
    // parent, modally. It appends a line to the shared purchase lines from the
    // chosen item and then calls focusLines.
    std::function<void(QWidget *parent, const std::function<void()> &focusLines)> stockSearch;
    // "Search for LM Creditor": the account picker over the ledger's creditors; the
    // chosen creditor goes into the current document (left unsaved).
    std::function<void(QWidget *parent)> creditorSearch;
    // Posting a closed purchase invoice into the ledger. Without it closing never
    // offers to post.
    std::function<void(const PurchasePostingRequest &request, QWidget *parent)> postPurchase;
    // Import, "Purchase invoices from Ledmoor".
    std::function<void(QWidget *parent)> importLedgerPurchases;
};

class TPurchaseForm : public QDialog {
    Q_OBJECT
public:
    // modeTag: "", "orders", "hqrecq" or "GRN", as the main window hands it.
    TPurchaseForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const QString &modeTag,
                  PurchaseScreenLinks links = {}, QWidget *parent = nullptr);
    ~TPurchaseForm() override;

    const QString &modeTag() const { return m_modeTag; }
    PurchaseMode mode() const { return m_mode; }
    // The current document's total as last computed.
    const PurchaseTotal &total() const { return m_total; }
    // The green marks of the import grid, one per row.
    const std::vector<bool> &newItemRows() const { return m_newRows; }

    // Controls by their names.
    QMenuBar *MainMenu1 = nullptr;
    QAction *DeleteselectedPurchaseInv1 = nullptr; // File, "Delete selected Purchase Inv"
    QAction *PurchaseinvoicesfromLedmoor1 = nullptr; // Import, "Purchase invoices from Ledmoor"
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet2 = nullptr; // "Purchase Inv Details"
    QWidget *TabSheet3 = nullptr; // "Items"
    QWidget *TabSheet1 = nullptr; // "Import Stock Items"
    DBGrid *JvDBGrid2 = nullptr;  // the document list
    QGroupBox *HeaderGroup = nullptr;
    QLineEdit *ClientNameEdit = nullptr;  // "Name (Required):"
    QLineEdit *ClientVatNoEdit = nullptr; // "Vat No: (if available)"
    QLineEdit *ClientAdr1Edit = nullptr;  // "Address:"
    QLineEdit *ClientAdr2Edit = nullptr;
    QLineEdit *ClientAdr3Edit = nullptr;
    QLineEdit *ClientPCodeEdit = nullptr;
    QLineEdit *ClientTelWEdit = nullptr;  // "Tel W:"
    QLineEdit *ClientTelCEdit = nullptr;  // "Tel C:"
    QLineEdit *ClientEMailEdit = nullptr; // "E Mail:"
    QLineEdit *GLDebNoEdit = nullptr;     // "LM Creditor no:"
    QLineEdit *RefNoEdit = nullptr;       // "Ref No:"
    QLineEdit *InvByEdit = nullptr;       // "Invoice By:", always read-only
    QDateEdit *DateTimePicker1 = nullptr; // "Invoice Date:"
    QLabel *InvNoLabel = nullptr;         // "Purchase Invoice No:": branch / number
    QPushButton *JvBitBtn2 = nullptr;  // "Create Purchase Inv."
    QPushButton *JvBitBtn3 = nullptr;  // "Edit Purchase Inv."
    QPushButton *JvBitBtn4 = nullptr;  // "Save Purchase Inv Changes"
    QPushButton *JvBitBtn5 = nullptr;  // "Search for LM Creditor"
    QPushButton *JvBitBtn6 = nullptr;  // "Next"
    DBGrid *JvDBGrid1 = nullptr;       // the lines
    QPushButton *JvBitBtn9 = nullptr;  // "Insert New Stock Item"
    QPushButton *JvBitBtn7 = nullptr;  // "Insert From Stock"
    QToolButton *JvSpeedButton1 = nullptr; // "Undo Purchase Stock Item Changes"
    QPushButton *JvBitBtn8 = nullptr;  // "Previous"
    QLineEdit *ExcelFileEdit = nullptr; // "Excel File to Import:"
    QPushButton *Button1 = nullptr;    // "Browse"
    QComboBox *ComboBox1 = nullptr;    // "Select Sheet"
    QPushButton *Button3 = nullptr;    // "Connect to Selected Sheet"
    QTableView *JvDBGrid3 = nullptr;   // the file's rows
    QLabel *GreenLegend = nullptr;     // "Green = New Stock Items"
    QLabel *ReadNotice = nullptr;      // how the file was read, when not as UTF-8
    QPushButton *JvBitBtn12 = nullptr; // "Import Items"
    QGroupBox *TotalGroup = nullptr;   // "Purchase Inv.Total"
    QLabel *ExclLabel = nullptr;       // "Excl."
    QLabel *InclLabel = nullptr;       // "Incl."
    QPushButton *JvBitBtn11 = nullptr; // "Close Purchase Inv"
    QPushButton *JvBitBtn17 = nullptr; // "Print Purchase Inv"
    QPushButton *JvBitBtn10 = nullptr; // "Input GRN Qty's"
    QPushButton *JvBitBtn15 = nullptr; // "Create a Purch Inv from Req."
    QPushButton *JvBitBtn16 = nullptr; // "Create a Order from Req."
    QGroupBox *TransferGroup = nullptr; // "Purchase Inv to Branch Stock Transfer"
    QComboBox *JvDBLookupCombo1 = nullptr; // branch names
    QPushButton *JvBitBtn13 = nullptr; // "Create Stock Open Transfer"
    QPushButton *JvBitBtn1 = nullptr;  // close the window

public Q_SLOTS:
    void FormShow();
    void JvDBGrid2Select();
    void JvBitBtn2Click();
    void JvBitBtn3Click();
    void JvBitBtn4Click();
    void JvBitBtn5Click();
    void JvBitBtn6Click();
    void JvBitBtn9Click();
    void JvBitBtn7Click();
    void JvSpeedButton1Click();
    void JvBitBtn8Click();
    void JvDBGrid1CellClick();
    void JvDBGrid1Exit();
    void JvDBGrid1DeleteLine();
    void JvBitBtn11Click();
    void JvBitBtn10Click();
    void JvBitBtn15Click();
    void JvBitBtn16Click();
    void JvBitBtn17Click();
    void JvBitBtn13Click();
    void Button1Click();
    void Button3Click();
    void JvBitBtn12Click();
    void DeleteselectedPurchaseInv1Click();
    void PurchaseinvoicesfromLedmoor1Click();
    void JvBitBtn1Click();
    void PageControl1Change(int index);
    void DateTimePicker1Change();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Every way of closing comes here: a pending header change is dropped only on Yes.
    void done(int result) override;

private:
    void buildControls();
    QWidget *buildDetailsPage();
    QWidget *buildItemsPage();
    QWidget *buildImportPage();
    QLineEdit *headerEdit(const QString &name, const QString &field);
    void applyMode();
    void setHeaderEditable(bool editable);
    // Saving the document: posts a pending header change; false (told) when refused.
    bool saveDocument();
    // Saving the pending line; false (told) when refused.
    bool saveLine();
    void recompute();
    void showDocumentDate();
    void loadBranches();
    bool hasDocument() const;
    qlonglong documentNr() const;
    QString documentState() const;
    bool refuseLines();
    // The close button's question answered Yes, the header and the pending line saved.
    bool confirmClose(const QString &question);
    void closePurchaseInvoice();
    void processRequisition();
    void closeOrder();
    void closeGoodsReceived();
    // After a close of the mode's own: the list, the stock and the total read again.
    void afterClose();
    // The current requisition converted; nothing when the server refused (told).
    std::optional<Refusable<Conversion>> convertRequisition(ConversionTarget target, bool anotherOrder);
    // Shows the window in another mode, its list read afresh (on document nr when given).
    void switchMode(const QString &modeTag, qlonglong nr);
    // closedNr: the document just closed (the list may stand elsewhere by now).
    void offerPosting(qlonglong closedNr, const PurchaseCloseResult &result);
    // The document and its lines as the server holds them (after a refused write).
    void rereadDocument();
    void closeImportFile();
    void showSheet(SheetTable table);
    bool ledgerCodeKey() const;

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    PrintTarget &m_printer;
    QString m_modeTag;
    PurchaseScreenLinks m_links;
    PurchaseMode m_mode = PurchaseMode::PurchaseInvoices;
    bool m_branch = false;
    PurchaseTotal m_total;
    QList<FieldLink *> m_headerLinks; // the fields "Edit" opens
    FieldLink *m_glDebNoLink = nullptr;
    bool m_settingDate = false;
    bool m_shown = false;

    SheetModel *m_sheetModel = nullptr;
    std::unique_ptr<XlsWorkbook> m_workbook;
    QString m_csvPath;
    SheetTable m_sheet;
    std::vector<bool> m_newRows;
};
