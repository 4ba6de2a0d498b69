#pragma once
// The account picker "Account Search": the ledger accounts of tblAccount in
// code or description order, opened in one of thirteen modes that say where
// the chosen account goes (a field of the ledger settings window, or the
// current purchase or sale document).
//
// The picker never connects to the ledger itself: OpenAccountPicker (and
// RunAccountPicker for the modes with a filter of their own) connects, opens
// and filters tblAccount, positions it, shows the picker modally and closes
// everything again.

#include <QDialog>
#include <QStringList>

#include <functional>

class DocumentFields;
class LedgerGrid;
class Prompt;
class QLineEdit;
class QPushButton;
class TLMData;

// Where the chosen account goes.
struct AccountPickerTarget {
    QLineEdit *settingsField = nullptr;   // the eleven settings modes
    DocumentFields *document = nullptr;   // "Purchases" and "InvDebAcc"
    std::function<void(const QString &)> setCaption; // "InvDebAcc": the sale screen's caption
};

class TAccountSearchForm : public QDialog {
    Q_OBJECT
public:
    // The modes writing into a settings field, then the two document modes.
    static const QStringList SettingsModes;
    static const QStringList Modes;

    TAccountSearchForm(TLMData &lm, Prompt &prompt, QWidget *parent = nullptr);

    void setMode(const QString &mode) { m_mode = mode; }
    const QString &mode() const { return m_mode; }
    // "SAccountCode" or "SDescription"; empty until the window is first shown.
    const QString &sortField() const { return m_sortField; }
    void setTarget(const AccountPickerTarget &target) { m_target = target; }

    LedgerGrid *DBGrid1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "Close"

public slots:
    void FormShow();
    void DBGrid1DblClick();
    void DBGrid1TitleClick(int column);
    void DBGrid1KeyPress(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TLMData &m_lm;
    Prompt &m_prompt;
    QString m_mode;
    QString m_sortField;
    AccountPickerTarget m_target;
};

// Connects to the ledger (no folder check), opens tblAccount filtered to the
// account type ("WAccountTypeID = 1 or WAccountTypeID = 2" in "LBCredAcc"),
// positions it on the account number (not 0) or, in "CashDebAcc", on the code
// in the settings field, and shows the picker. Errors are shown through the
// prompt and no picker opens. True when an account was chosen.
bool OpenAccountPicker(TLMData &lm, Prompt &prompt, int accountType, const QString &mode, int position,
                       const AccountPickerTarget &target, QWidget *parent = nullptr);
// The same with a filter of the caller's ("BankAcc", "Purchases").
bool RunAccountPicker(TLMData &lm, Prompt &prompt, const QString &filter, const QString &mode, int position,
                      const AccountPickerTarget &target, QWidget *parent = nullptr);

// The picker window's place: 10 pixels from the left edge, its top 400 pixels
// above the bottom of the screen.
void PlaceLedgerPicker(QWidget *picker);
