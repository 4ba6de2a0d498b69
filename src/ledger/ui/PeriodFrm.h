#pragma once
// The period picker "PeriodForm": every field of the ledger periods. It has no
// choosing action: the LMPeriod row under the cursor when it closes is the
// choice. The caller opens LMPeriod before showing it and reads the row after.

#include <QDialog>

class LedgerGrid;
class QPushButton;
class TLMData;

class TPeriodForm : public QDialog {
    Q_OBJECT
public:
    explicit TPeriodForm(TLMData &lm, QWidget *parent = nullptr);

    LedgerGrid *DBGrid1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "Close"

protected:
    void showEvent(QShowEvent *event) override;

private:
    TLMData &m_lm;
};
