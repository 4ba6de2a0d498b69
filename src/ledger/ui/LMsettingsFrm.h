#pragma once
// "Ledmoor Settings": the LMSetup section of the settings file, each control
// written to its key at once on every change; the "..." buttons open the
// account and batch type pickers, whose choice lands in the field (and so in
// the settings file).

#include <QDialog>

class IniFile;
class Prompt;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TLMData;

class TLMSettingsForm : public QDialog {
    Q_OBJECT
public:
    TLMSettingsForm(IniFile &settings, TLMData &lm, Prompt &prompt, QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *JvDirectoryEdit1 = nullptr;        // LMPath
    QToolButton *JvDirectoryEdit1Button = nullptr; // folder browser
    QLineEdit *Edit1 = nullptr;  // LMCashDebNo
    QLineEdit *Edit3 = nullptr;  // LMBankNo
    QLineEdit *Edit14 = nullptr; // LMLayBuyCredAccNo
    QLineEdit *Edit15 = nullptr; // LMLayBuyDebAccNo
    QLineEdit *Edit16 = nullptr; // LMBatchTypeId
    QLineEdit *Edit17 = nullptr; // LMDebCntrlAccID
    QLineEdit *Edit19 = nullptr; // LMCrdCntrlAccID
    QLineEdit *Edit2 = nullptr;  // LMTaxId
    QLineEdit *Edit7 = nullptr;  // LMInputTaxId
    QLineEdit *Edit8 = nullptr;  // LMSalesAccountId
    QLineEdit *Edit9 = nullptr;  // LMCostofSalesId
    QLineEdit *Edit10 = nullptr; // LMStockControlId
    QLineEdit *Edit4 = nullptr;  // LMDateFormat
    QCheckBox *CheckBox2 = nullptr; // LMStockEnable
    QCheckBox *CheckBox1 = nullptr; // LMStockNoBarcode
    // "..." beside EditN is SpeedButtonN.
    QPushButton *SpeedButton1 = nullptr;
    QPushButton *SpeedButton3 = nullptr;
    QPushButton *SpeedButton14 = nullptr;
    QPushButton *SpeedButton15 = nullptr;
    QPushButton *SpeedButton16 = nullptr;
    QPushButton *SpeedButton17 = nullptr;
    QPushButton *SpeedButton19 = nullptr;
    QPushButton *SpeedButton2 = nullptr;
    QPushButton *SpeedButton7 = nullptr;
    QPushButton *SpeedButton8 = nullptr;
    QPushButton *SpeedButton9 = nullptr;
    QPushButton *SpeedButton10 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "Close"

public slots:
    void FormShow();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void SpeedButton14Click();
    void SpeedButton15Click();
    void SpeedButton16Click();
    void SpeedButton17Click();
    void SpeedButton19Click();
    void SpeedButton2Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton10Click();
    void JvDirectoryEdit1ButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void accountButton(QLineEdit *field, int accountType, const QString &mode);
    bool fieldNumber(QLineEdit *field, int *number);
    void write(const struct SettingKey &key, const QString &value);

    IniFile &m_settings;
    TLMData &m_lm;
    Prompt &m_prompt;
};
