#pragma once
// The cash-up and end-of-shift window: a cashier's takings counted against the
// system's totals per payment kind and accepted as one cash-up, and the end of
// shift of one user or of all users into the ledger.

#include "cashup/CashUp.h"
#include "cashup/EndOfShift.h"

#include <QDialog>

#include <functional>
#include <optional>

class ExtractList;
class FieldLink;
class Prompt;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDataForm2;
class TLMData;

class TCashUpForm : public QDialog {
    Q_OBJECT
public:
    // errors: the error list of the end-of-shift runs.
    TCashUpForm(TDataForm2 &dm, TLMData &lm, Prompt &prompt, ExtractList &errors, QWidget *parent = nullptr);
    ~TCashUpForm() override;

    QComboBox *DBLookupComboBox1 = nullptr; // "Select User:"
    QPushButton *StartCashUpButton = nullptr;
    QGroupBox *RealTotals = nullptr;
    QLineEdit *RealCashEdit = nullptr;
    QLineEdit *RealCreditCardEdit = nullptr;
    QLineEdit *RealChequesEdit = nullptr;
    QLineEdit *RealOtherEdit = nullptr;
    QLabel *RealOtherLabel = nullptr;
    QGroupBox *CountedTotals = nullptr;
    QLineEdit *CountCashEdit = nullptr;
    QLineEdit *CountCreditCardEdit = nullptr;
    QLineEdit *CountChequesEdit = nullptr;
    QLineEdit *CountOtherEdit = nullptr;
    QLabel *CountOtherLabel = nullptr;
    QGroupBox *Differences = nullptr;
    QLineEdit *CashDiffEdit = nullptr;
    QLineEdit *CreditCardDiffEdit = nullptr;
    QLineEdit *ChequesDiffEdit = nullptr;
    QLineEdit *OtherDiffEdit = nullptr;
    QLineEdit *TotalInvoicesEdit = nullptr;
    QPushButton *AcceptCashUpButton = nullptr;
    QDateEdit *EndOfShiftDate = nullptr;
    QCheckBox *EnableEndofShiftDate = nullptr;
    QCheckBox *RangeCheck = nullptr;
    QDateEdit *RangeBegin = nullptr;
    QDateEdit *RangeEnd = nullptr;
    QPushButton *EndOfShiftUserButton = nullptr;
    QPushButton *EndOfShiftAllButton = nullptr;
    QPushButton *SendPurchaseButton = nullptr;
    QPushButton *CloseButton = nullptr;

public Q_SLOTS:
    void StartCashUpClick();
    void AcceptCashUpClick();
    void EndOfShiftUserClick();
    void EndOfShiftAllClick();
    void RangeCheckClick();
    void EnableEndofShiftDateClick();
    void SendPurchaseClick();

protected:
    // Every way of closing comes here: a started cash-up is only dropped on Yes.
    void done(int result) override;

private:
    void buildControls();
    void FormCreate();
    bool started() const;
    void setStarted(std::optional<CashUpStart> start);
    EndOfShiftRequest endOfShiftRequest() const;
    QLineEdit *boundEdit(const QString &name, const QString &field, bool readOnly, QWidget *parent);

    TDataForm2 &m_dm;
    TLMData &m_lm;
    Prompt &m_prompt;
    ExtractList &m_errors;
    std::optional<CashUpStart> m_start;
    QList<FieldLink *> m_countedLinks;
    bool m_cashier = false;
};
