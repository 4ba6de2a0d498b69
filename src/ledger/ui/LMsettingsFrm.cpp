/*
 * Drives the settings dialog from one table, Edits: the constructor builds a caption, a line edit
 * and, where given, a picker button from each row, and FormShow walks the same table to load the
 * values. Whatever changes a field, be it typing, a picker or the loading itself, reaches the
 * settings through the control's change signal and write(). The picker buttons pass the line edit
 * itself as the target, so they need no saving code of their own. Nothing is held back until the
 * dialog closes, so closing it has nothing to save and undoes nothing.
 */
#include "ledger/ui/LMsettingsFrm.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"
#include "ledger/ui/AccountSearchFrm.h"
#include "ledger/ui/BatchTypeFrm.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One row of the form. The controls are named by pointers to members, so a single constant table
// serves whichever form instance applies it with this->*.
struct EditSpec {
    QLineEdit *TLMSettingsForm::*edit;
    const char *name;
    const char *caption;
    const SettingKey *key;
    QPushButton *TLMSettingsForm::*button; // nullptr: no "..."
    const char *buttonName;
    // Read only when button is set; a row without a button leaves this and buttonName null.
    void (TLMSettingsForm::*click)();
};

// The order here is the order on screen. Rows 0 and 1 of the grid belong to the path, so Edit1
// lands on row 2 and Edit4, the thirteenth entry, on row 14; the two check boxes follow on 15 and
// 16. A new setting needs an entry here, its members in the class and its key.
const EditSpec Edits[] = {
    {&TLMSettingsForm::Edit1, "Edit1", "Cash Deb. Acc No:", &Keys::LMCashDebNo, &TLMSettingsForm::SpeedButton1, "SpeedButton1", &TLMSettingsForm::SpeedButton1Click},
    {&TLMSettingsForm::Edit3, "Edit3", "Bank Acc ID:", &Keys::LMBankNo, &TLMSettingsForm::SpeedButton3, "SpeedButton3", &TLMSettingsForm::SpeedButton3Click},
    {&TLMSettingsForm::Edit14, "Edit14", "Lay Buy Cred Acc ID:", &Keys::LMLayBuyCredAccNo, &TLMSettingsForm::SpeedButton14, "SpeedButton14", &TLMSettingsForm::SpeedButton14Click},
    {&TLMSettingsForm::Edit15, "Edit15", "Lay Buy Deb Acc ID:", &Keys::LMLayBuyDebAccNo, &TLMSettingsForm::SpeedButton15, "SpeedButton15", &TLMSettingsForm::SpeedButton15Click},
    {&TLMSettingsForm::Edit16, "Edit16", "Batch Type ID:", &Keys::LMBatchTypeId, &TLMSettingsForm::SpeedButton16, "SpeedButton16", &TLMSettingsForm::SpeedButton16Click},
    {&TLMSettingsForm::Edit17, "Edit17", "Deb Cntrl Acc:", &Keys::LMDebCntrlAccID, &TLMSettingsForm::SpeedButton17, "SpeedButton17", &TLMSettingsForm::SpeedButton17Click},
    {&TLMSettingsForm::Edit19, "Edit19", "Crd Cntrl Acc:", &Keys::LMCrdCntrlAccID, &TLMSettingsForm::SpeedButton19, "SpeedButton19", &TLMSettingsForm::SpeedButton19Click},
    {&TLMSettingsForm::Edit2, "Edit2", "Output Tax ID:", &Keys::LMTaxId, &TLMSettingsForm::SpeedButton2, "SpeedButton2", &TLMSettingsForm::SpeedButton2Click},
    {&TLMSettingsForm::Edit7, "Edit7", "Input Tax ID:", &Keys::LMInputTaxId, &TLMSettingsForm::SpeedButton7, "SpeedButton7", &TLMSettingsForm::SpeedButton7Click},
    {&TLMSettingsForm::Edit8, "Edit8", "Sales Acc ID:", &Keys::LMSalesAccountId, &TLMSettingsForm::SpeedButton8, "SpeedButton8", &TLMSettingsForm::SpeedButton8Click},
    {&TLMSettingsForm::Edit9, "Edit9", "Cost of Sales ID:", &Keys::LMCostofSalesId, &TLMSettingsForm::SpeedButton9, "SpeedButton9", &TLMSettingsForm::SpeedButton9Click},
    {&TLMSettingsForm::Edit10, "Edit10", "Stock Control ID:", &Keys::LMStockControlId, &TLMSettingsForm::SpeedButton10, "SpeedButton10", &TLMSettingsForm::SpeedButton10Click},
    {&TLMSettingsForm::Edit4, "Edit4", "LM Date Format:", &Keys::LMDateFormat, nullptr, nullptr, nullptr},
};

} // namespace

TLMSettingsForm::TLMSettingsForm(IniFile &settings, TLMData &lm, Prompt &prompt, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_lm(lm), m_prompt(prompt)
{
    setObjectName(QStringLiteral("LMSettingsForm"));
    setWindowTitle(QStringLiteral("Ledmoor Settings"));
    GroupBox1 = new QGroupBox(QStringLiteral("Ledmoor Settings"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *grid = new QGridLayout(GroupBox1);

    auto *pathLabel = new QLabel(QStringLiteral("Path to Ledmoor \"Set of Books\" Data Files:"), GroupBox1);
    JvDirectoryEdit1 = new QLineEdit(GroupBox1);
    JvDirectoryEdit1->setObjectName(QStringLiteral("JvDirectoryEdit1"));
    JvDirectoryEdit1Button = new QToolButton(GroupBox1);
    JvDirectoryEdit1Button->setObjectName(QStringLiteral("JvDirectoryEdit1Button"));
    JvDirectoryEdit1Button->setText(QStringLiteral("..."));
    grid->addWidget(pathLabel, 0, 0, 1, 3);
    grid->addWidget(JvDirectoryEdit1, 1, 0, 1, 2);
    grid->addWidget(JvDirectoryEdit1Button, 1, 2);
    // Connected before any value is loaded, so FormShow's setText passes through here too and
    // writes back what it has just read. QLineEdit signals only a real change: a value read as
    // empty into an empty field writes nothing.
    connect(JvDirectoryEdit1, &QLineEdit::textChanged, this, [this](const QString &t) { write(Keys::LMPath, t); });
    connect(JvDirectoryEdit1Button, &QToolButton::clicked, this, &TLMSettingsForm::JvDirectoryEdit1ButtonClick);

    int row = 2;
    for (const EditSpec &s : Edits) {
        auto *label = new QLabel(QLatin1String(s.caption), GroupBox1);
        QLineEdit *edit = new QLineEdit(GroupBox1);
        edit->setObjectName(QLatin1String(s.name));
        // Fills the public member the table row points to; until this loop has run, the EditN
        // pointers are null and FormShow and the click handlers cannot be used.
        this->*(s.edit) = edit;
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        // The pointer is copied into the lambda, which runs long after the loop variable is gone;
        // the key it points to must outlive the form.
        const SettingKey *key = s.key;
        connect(edit, &QLineEdit::textChanged, this, [this, key](const QString &t) { write(*key, t); });
        if (s.button) {
            auto *button = new QPushButton(QStringLiteral("..."), GroupBox1);
            button->setObjectName(QLatin1String(s.buttonName));
            // QDialog makes push buttons auto-default, and Enter in a line edit would then click
            // one and open a picker nobody asked for.
            button->setAutoDefault(false);
            button->setFixedWidth(32);
            this->*(s.button) = button;
            grid->addWidget(button, row, 2);
            connect(button, &QPushButton::clicked, this, s.click);
        }
        ++row;
    }
    CheckBox2 = new QCheckBox(QStringLiteral("LM Stock Management"), GroupBox1);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox1 = new QCheckBox(QStringLiteral("LMStockNo for Barcode"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    grid->addWidget(CheckBox2, row++, 0, 1, 3);
    grid->addWidget(CheckBox1, row++, 0, 1, 3);
    // A ticked box is stored as "-1" and a cleared one as "0"; FormShow reads the same keys back
    // through readBool, so both sides must agree on this form.
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { write(Keys::LMStockEnable, on ? QStringLiteral("-1") : QStringLiteral("0")); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { write(Keys::LMStockNoBarcode, on ? QStringLiteral("-1") : QStringLiteral("0")); });

    BitBtn1 = new QPushButton(QStringLiteral("Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed-size dialog
}

// Centres the dialog and reloads the fields whenever it is shown, so a form that is kept and
// reopened picks up the current settings. On a 1920x1080 screen at the origin a 400x600 dialog
// moves to (959,539) - (199,299) = (760,240).
void TLMSettingsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *s = screen())
        move(s->geometry().center() - rect().center());
    FormShow();
}

// Loads each control from its key. Each key is read just before its own control changes, so the
// write this sets off puts back the value just read and cannot overwrite a key that is still to be
// loaded.
void TLMSettingsForm::FormShow()
{
    JvDirectoryEdit1->setText(m_settings.readString(Keys::LMPath));
    for (const EditSpec &s : Edits)
        (this->*(s.edit))->setText(m_settings.readString(*s.key));
    CheckBox2->setChecked(m_settings.readBool(Keys::LMStockEnable));
    CheckBox1->setChecked(m_settings.readBool(Keys::LMStockNoBarcode));
}

// Shared end of all the change signals. It runs inside Qt's signal delivery, which an exception
// must not leave, so the write is handed to RunOrShowError together with the prompt.
void TLMSettingsForm::write(const SettingKey &key, const QString &value)
{
    RunOrShowError(m_prompt, [&] {
        m_settings.writeString(key, value); // under the key's written spelling
    });
}

// Turns a field into the number a picker starts from. An empty or blank field counts as 0 and
// succeeds, " 42 " gives 42, and "12a" is reported and returns false, on which the callers open no
// picker. *number is set to 0 first, so an empty field needs no further step.
bool TLMSettingsForm::fieldNumber(QLineEdit *field, int *number)
{
    const QString text = field->text().trimmed();
    *number = 0;
    if (text.isEmpty())
        return true;
    if (IniFile::parseInteger(text, number))
        return true;
    m_prompt.error(QStringLiteral("'%1' is not a valid integer value").arg(field->text()));
    return false;
}

// Common path of the account buttons: the field's number becomes the picker's starting position,
// and the field is also the target of the choice. In "CashDebAcc" mode the field is not parsed at
// all, so text that is not a number neither raises an error nor stops the picker, which then gets
// position 0.
void TLMSettingsForm::accountButton(QLineEdit *field, int accountType, const QString &mode)
{
    int position = 0;
    if (mode != QLatin1String("CashDebAcc") && !fieldNumber(field, &position))
        return;
    AccountPickerTarget target;
    target.settingsField = field;
    OpenAccountPicker(m_lm, m_prompt, accountType, mode, position, target, this);
}

// These handlers differ only in field, account type number and mode. accountButton itself looks at
// the mode only for "CashDebAcc"; otherwise type and mode simply go on to the picker, so a changed
// string has its effect there.
void TLMSettingsForm::SpeedButton1Click() { accountButton(Edit1, 1, QStringLiteral("CashDebAcc")); }
void TLMSettingsForm::SpeedButton14Click() { accountButton(Edit14, 1, QStringLiteral("LBCredAcc")); }
void TLMSettingsForm::SpeedButton15Click() { accountButton(Edit15, 1, QStringLiteral("LBdebAcc")); }
void TLMSettingsForm::SpeedButton17Click() { accountButton(Edit17, 0, QStringLiteral("DebCntrlAcc")); }
void TLMSettingsForm::SpeedButton19Click() { accountButton(Edit19, 0, QStringLiteral("CrdCntrlAcc")); }
void TLMSettingsForm::SpeedButton2Click() { accountButton(Edit2, 4, QStringLiteral("OutputTax")); }
void TLMSettingsForm::SpeedButton7Click() { accountButton(Edit7, 4, QStringLiteral("InputTax")); }
void TLMSettingsForm::SpeedButton8Click() { accountButton(Edit8, 0, QStringLiteral("SalesAccount")); }
void TLMSettingsForm::SpeedButton9Click() { accountButton(Edit9, 0, QStringLiteral("CostofSales")); }
void TLMSettingsForm::SpeedButton10Click() { accountButton(Edit10, 0, QStringLiteral("StockControl")); }

// Does not go through accountButton, which takes a single type number: this list needs accounts of
// type 3 or type 0, so the condition is passed as a filter text. The number check is the same as
// for the other fields.
void TLMSettingsForm::SpeedButton3Click()
{
    int position = 0;
    if (!fieldNumber(Edit3, &position))
        return;
    AccountPickerTarget target;
    target.settingsField = Edit3;
    RunAccountPicker(m_lm, m_prompt, QStringLiteral("WAccountTypeID=3 or WAccountTypeID=0"), QStringLiteral("BankAcc"),
                     position, target, this);
}

void TLMSettingsForm::SpeedButton16Click()
{
    // The field goes over unparsed, because OpenBatchTypePicker reports a value that is not a
    // number itself.
    OpenBatchTypePicker(m_lm, m_prompt, Edit16, this);
}

// Starts browsing at the path now in the field. Cancelling returns an empty string, and skipping
// it keeps the old path; a chosen folder is saved by the field's change signal.
void TLMSettingsForm::JvDirectoryEdit1ButtonClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Ledmoor \"Set of Books\""), JvDirectoryEdit1->text());
    if (!folder.isEmpty())
        JvDirectoryEdit1->setText(folder);
}
