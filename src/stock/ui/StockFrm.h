#pragma once
// The stock screen: the head office's items in a grid that sorts by a click on a
// column title, the edit page of the current item (read-only until Insert or
// Edit), saving with the stock code, deleting and clearing by rights, and the
// quantity left at the head office after closed transfers; labels for the
// current item, the full barcode list and the stock import.

#include <QDialog>

#include <functional>

class CheckBoxLink;
class DBGrid;
class FieldLink;
class PrintTarget;
class Prompt;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDataForm2;

class TStockForm : public QDialog {
    Q_OBJECT
public:
    // printer: where the current item's labels go.
    TStockForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, QWidget *parent = nullptr);
    ~TStockForm() override;

    // "Search for Stock": shows the stock search window over this screen; it moves
    // the shared stock dataset. Without one the button stays disabled.
    void setStockSearch(std::function<void(QWidget *parent)> search);
    // "Update to LM": sends the head-office item (its Nr) to its ledger item. The
    // button is on while the ledger folder exists and one is lent.
    void setLedgerUpdate(std::function<void(qlonglong stockNr)> update);

    // The order of the list: a field of the grid, optionally followed by " DESC".
    const QString &sortClause() const { return m_sort; }

    // Controls by their names.
    QMenuBar *MainMenu1 = nullptr;
    QAction *FullBarcodeList1 = nullptr;
    QAction *DeleteStockItem1 = nullptr;
    QAction *ClearallHQStock1 = nullptr;
    QAction *ClearAllStock1 = nullptr;
    QAction *ImportStock1 = nullptr;
    DBGrid *JvDBGrid1 = nullptr;
    QToolButton *InsertButton = nullptr;
    QToolButton *EditButton = nullptr;
    QToolButton *SaveButton = nullptr;
    QToolButton *JvSpeedButton1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QToolButton *JvSpeedButton2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *JvBitBtn2 = nullptr;
    QPushButton *JvBitBtn1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QLineEdit *DescriptionEdit = nullptr;
    QLineEdit *ExtraDescrEdit = nullptr;
    QLineEdit *CostPriceEdit = nullptr;
    QLineEdit *SalesPriceEdit = nullptr;
    QLineEdit *SalesPrice2Edit = nullptr;
    QLineEdit *QtyEdit = nullptr;
    QLineEdit *AlertQtyEdit = nullptr;
    QLineEdit *StartingQtyEdit = nullptr;
    QLineEdit *BarcodeEdit = nullptr;
    QLineEdit *ModelNoEdit = nullptr;
    QCheckBox *NonStockItemCheck = nullptr;
    QLineEdit *LMStockNoEdit = nullptr;
    QLineEdit *DateCreatedEdit = nullptr;
    QLineEdit *DateChangedEdit = nullptr;
    QLineEdit *NrEdit = nullptr;
    QLabel *HQQtyLabel = nullptr;
    QLabel *HQQtyLeft = nullptr;

public Q_SLOTS:
    void FormShow();
    void InsertButtonClick();
    void EditButtonClick();
    void SaveButtonClick();
    void JvSpeedButton1Click();
    void Button1Click() { SaveButtonClick(); }
    void Button2Click() { EditButtonClick(); }
    void Button3Click() { InsertButtonClick(); }
    void Button4Click();
    void JvBitBtn1Click();
    void JvBitBtn2Click();
    void JvDBGrid1TitleClick(int column);
    void JvDBGrid1CellClick();
    void JvSpeedButton2Click();
    void FullBarcodeList1Click();
    void ImportStock1Click();
    void DeleteStockItem1Click();
    void ClearallHQStock1Click();
    void ClearAllStock1Click();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Every way of closing comes here: a pending change is only dropped on Yes.
    void done(int result) override;

private:
    void buildControls();
    QLineEdit *addEdit(const QString &name, const QString &field, bool editable);
    void setEditable(bool editable);
    bool ledgerKeepsStock();
    void refreshHQQty();
    void clearStock(const QString &action, bool headOfficeOnly);

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    PrintTarget &m_printer;
    QString m_sort;
    bool m_layoutNoticeShown = false; // the built-in label layout is mentioned once
    bool m_headOffice = true;
    std::function<void(QWidget *)> m_search;
    std::function<void(qlonglong)> m_ledgerUpdate;
    QList<FieldLink *> m_editLinks; // the fields Insert and Edit open
    CheckBoxLink *m_nonStockLink = nullptr;
};
