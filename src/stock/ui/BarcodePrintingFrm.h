#pragma once
// The label window: labels for every stocked item with a barcode ("StockA"), for
// the lines of a stock transfer ("StockT") or for the lines of a sales document
// (any other source), optionally only for codes in a range and up to a number of
// label rows. The callers admit the user.

#include <QDialog>

class PrintTarget;
class Prompt;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TDataForm2;

class TBarcodePrintingForm : public QDialog {
    Q_OBJECT
public:
    // sourceNr: the transfer's Nr for "StockT", the sales document's Nr for the
    // other sources that read lines; not used for "StockA".
    TBarcodePrintingForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const QString &labelSource,
                         qlonglong sourceNr = 0, QWidget *parent = nullptr);

    const QString LabelSource;

    // Controls by their names.
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QSpinBox *JvSpinEdit1 = nullptr;
    QPushButton *JvBitBtn2 = nullptr;
    QPushButton *JvBitBtn1 = nullptr;
    // The notice line: the built-in layout standing in for a missing file, bars
    // too narrow to scan.
    QLabel *LayoutNotice = nullptr;

public Q_SLOTS:
    void JvBitBtn2Click();
    void JvBitBtn1Click();

private:
    void buildControls();
    void showNotice(const QString &text);

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    PrintTarget &m_printer;
    qlonglong m_sourceNr;
};
