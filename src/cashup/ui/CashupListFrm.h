#pragma once
// The cash-up lists: the cash-ups of a day and user or of a period in a print
// preview, the per-user report of shorts and overs as a CSV file, and the
// period's cashed-up sales in the grid export window.

#include <QDialog>

class ExtractList;
class PrintTarget;
class Prompt;
class QComboBox;
class QDateEdit;
class QPushButton;
class TDataForm2;

class TCashupListForm : public QDialog {
    Q_OBJECT
public:
    // target: where the lists go (the program's print preview).
    TCashupListForm(TDataForm2 &dm, Prompt &prompt, ExtractList &extract, PrintTarget &target, QWidget *parent = nullptr);

    QComboBox *DBLookupComboBox1 = nullptr;
    QDateEdit *DateListEdit = nullptr;
    QPushButton *DailyPrintButton = nullptr;
    QDateEdit *Fromdate = nullptr;
    QDateEdit *ToDate = nullptr;
    QPushButton *MonthlyPrintButton = nullptr;
    QPushButton *PerUserReportButton = nullptr;
    QPushButton *InvCashupExcelButton = nullptr;
    QPushButton *CloseButton = nullptr;

public Q_SLOTS:
    void DailyPrintClick();
    void MonthlyPrintClick();
    void PerUserReportClick();
    void InvCashupExcelClick();

protected:
    void done(int result) override;

private:
    TDataForm2 &m_dm;
    Prompt &m_prompt;
    ExtractList &m_extract;
    PrintTarget &m_target;
};
