#pragma once
// The stock reports window: the stock list and the out-of-stock list of the head
// office or of one branch, and the average sales per month over a period. Each
// report goes to the print target the window was given (the program's is a print
// preview, from which it is printed or saved as PDF).

#include <QDialog>

class PrintTarget;
class Prompt;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QPushButton;
class TDataForm2;

class TStockReportsForm : public QDialog {
    Q_OBJECT
public:
    TStockReportsForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, QWidget *parent = nullptr);

    // Controls by their names.
    QCheckBox *CheckBox1 = nullptr;
    QComboBox *JvDBLookupCombo1 = nullptr;
    QCheckBox *JvCheckBox1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QDateEdit *FromDate = nullptr;
    QDateEdit *ToDate = nullptr;
    QPushButton *JvBitBtn1 = nullptr;
    QPushButton *JvBitBtn2 = nullptr;
    QPushButton *JvBitBtn5 = nullptr;
    QPushButton *JvBitBtn3 = nullptr; // close

public Q_SLOTS:
    void CheckBox1Click();
    void JvBitBtn1Click();
    void JvBitBtn2Click();
    void JvBitBtn5Click();

private:
    void buildControls();
    void loadBranches();
    void printList(const QString &action, bool outOfStock);

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    PrintTarget &m_printer;
};
