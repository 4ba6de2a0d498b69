#pragma once
// "Stock Transfer of <branch>": the branch's transfers, the head office's stock
// and the current transfer's lines; lines are added from the stock, their
// quantities edited, and the transfer closed, printed as a transmittal sheet or
// its items' labels printed.

#include <QDialog>

#include <functional>

class DBGrid;
class PrintTarget;
class Prompt;
class QAction;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QToolButton;
class TDataForm2;

class TStockTransferForm : public QDialog {
    Q_OBJECT
public:
    TStockTransferForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, qlonglong branchNr, const QString &branchName,
                       QWidget *parent = nullptr);
    ~TStockTransferForm() override;

    // Opens the label window for a transfer ("Print Barcodes"); without it the button stays disabled.
    void setLabelPrinting(std::function<void(qlonglong transferNr)> open);

    DBGrid *JvDBGrid1 = nullptr; // transfers
    DBGrid *JvDBGrid2 = nullptr; // head-office stock
    DBGrid *JvDBGrid3 = nullptr; // lines of the current transfer
    QLineEdit *DateEdit = nullptr;
    QLineEdit *SyncEdit = nullptr;
    QPushButton *JvBitBtn8 = nullptr;  // "Create Transfer"
    QPushButton *JvBitBtn9 = nullptr;  // "Delete Open Transfer"
    QPushButton *JvBitBtn10 = nullptr; // "Save"
    QPushButton *Button1 = nullptr;    // "Close Transfer"
    QLineEdit *DescSearchEdit = nullptr;
    QPushButton *Button5 = nullptr; // "First Desc"
    QPushButton *Button7 = nullptr; // "Next Desc"
    QLineEdit *BarcSearchEdit = nullptr;
    QPushButton *Button6 = nullptr; // "First Barc"
    QPushButton *Button8 = nullptr; // "Next Barc"
    QPushButton *JvBitBtn5 = nullptr;  // "Transfer"
    QPushButton *JvBitBtn13 = nullptr; // "All" (add)
    QPushButton *JvBitBtn6 = nullptr;  // "Remove"
    QPushButton *JvBitBtn14 = nullptr; // "All" (remove)
    QToolButton *UndoButton = nullptr;
    QPushButton *JvBitBtn11 = nullptr; // "Branch Transfer Report"
    QPushButton *JvBitBtn12 = nullptr; // "Print Barcodes"
    QMenuBar *MainMenu1 = nullptr;
    QAction *ViewOnlyNotSync1 = nullptr;
    QPushButton *CloseButton = nullptr;

    qlonglong currentTransfer() const;

public Q_SLOTS:
    void JvBitBtn8Click();
    void JvBitBtn9Click();
    void JvBitBtn10Click();
    void Button1Click();
    void JvBitBtn5Click();
    void JvBitBtn13Click();
    void JvBitBtn6Click();
    void JvBitBtn14Click();
    void UndoClick();
    void JvBitBtn11Click();
    void JvBitBtn12Click();
    void ViewOnlyNotSync1Click();
    void JvDBGrid2TitleClick(int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void loadStock();
    void loadTransfers(qlonglong keep = 0);
    void reloadLines();
    bool refuseClosed();
    void searchStock(QLineEdit *edit, const QString &column, bool fromFirst);
    void leaveLines();
    // The transfers and lines as the server holds them (after a refused write).
    void rereadTransfers();

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    PrintTarget &m_printer;
    qlonglong m_branch;
    QString m_branchName;
    QString m_sortClause;
    QString m_qtyOnEntry;
    std::function<void(qlonglong)> m_labels;
};
