/*
 * Runs a modal list of ledger accounts and hands the chosen one to a line edit or a document.
 * Control enters through RunAccountPicker, which connects, filters and positions tblAccount, then
 * gives the form its mode and target and waits in exec(). The form keeps no selection of its own:
 * in the settings modes DBGrid1DblClick reads the current row of the shared table, which therefore
 * has to stay open until exec() returns.
 */
#include "ledger/ui/AccountSearchFrm.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "ledger/AccountDetails.h"
#include "ledger/LMDataMod.h"
#include "ledger/ui/LedgerGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

const QStringList TAccountSearchForm::SettingsModes{"OutputTax", "InputTax", "SalesAccount", "CostofSales",
                                                    "StockControl", "LBCredAcc", "LBdebAcc", "CashDebAcc",
                                                    "BankAcc", "DebCntrlAcc", "CrdCntrlAcc"};
// Has to stay below SettingsModes: statics of one file are constructed in the order of their
// definitions, and this one copies the other.
const QStringList TAccountSearchForm::Modes = TAccountSearchForm::SettingsModes + QStringList{"Purchases", "InvDebAcc"};

void PlaceLedgerPicker(QWidget *picker)
{
    const QScreen *screen = picker->screen();
    // A 1080-pixel screen puts the top at 680; with no screen, 768 is assumed and the top is 368.
    const int height = screen ? screen->geometry().height() : 768;
    picker->move(10, height - 400);
}

TAccountSearchForm::TAccountSearchForm(TLMData &lm, Prompt &prompt, QWidget *parent)
    : QDialog(parent), m_lm(lm), m_prompt(prompt)
{
    setObjectName(QStringLiteral("AccountSearchForm"));
    setWindowTitle(QStringLiteral("Account Search"));
    DBGrid1 = new LedgerGrid(this);
    DBGrid1->bind(m_lm.tblAccount, {{QStringLiteral("SAccountCode"), QStringLiteral("SAccountCode")},
                                    {QStringLiteral("SDescription"), QStringLiteral("SDescription")}});
    DBGrid1->installEventFilter(this);
    BitBtn1 = LayOutPicker(this, DBGrid1, 460, 360);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TAccountSearchForm::DBGrid1DblClick);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TAccountSearchForm::DBGrid1TitleClick);
}

void TAccountSearchForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TAccountSearchForm::FormShow()
{
    PlaceLedgerPicker(this);
    // An empty m_sortField marks the first show. Later shows just move the window and keep the
    // order chosen by a title click.
    if (!m_sortField.isEmpty())
        return;
    const bool ordered = RunOrShowError(m_prompt, [&] {
        // Code order; the list stays on the account the opener positioned it on.
        ParadoxTable &t = m_lm.tblAccount;
        // Taken before close(), because reopening under another index would lose the row
        // RunAccountPicker located.
        const qint64 keep = t.bookmark();
        t.close();
        t.setIndexName(QStringLiteral("Ind_AccountCode"));
        t.open();
        if (keep >= 0)
            t.gotoBookmark(keep);
        // Set last, so a failure above leaves it empty: typed keys are then ignored and the next
        // show tries again.
        m_sortField = QStringLiteral("SAccountCode");
    });
    // Deferred because exec() shows the window before starting its event loop; a direct reject()
    // here would find no loop to end.
    if (!ordered)
        QTimer::singleShot(0, this, &QDialog::reject);
}

void TAccountSearchForm::DBGrid1TitleClick(int column)
{
    ParadoxTable &t = m_lm.tblAccount;
    RunOrShowError(m_prompt, [&] {
        t.close();
        // Column 0 is the code, as bound in the constructor. m_sortField changes with the index so
        // that typed keys search the column the list is sorted by.
        if (column == 0) {
            t.setIndexName(QStringLiteral("Ind_AccountCode"));
            m_sortField = QStringLiteral("SAccountCode");
        } else {
            t.setIndexFieldNames(QStringLiteral("SDescription"));
            m_sortField = QStringLiteral("SDescription");
        }
        t.open();
    });
}

void TAccountSearchForm::DBGrid1KeyPress(const QString &text)
{
    if (text.isEmpty() || m_sortField.isEmpty())
        return;
    RunOrShowError(m_prompt, [&] {
        // Each key is a search of its own: typed characters do not add up.
        m_lm.tblAccount.locate(m_sortField, text.left(1), ParadoxTable::CaseInsensitive | ParadoxTable::PartialKey);
    });
}

bool TAccountSearchForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            DBGrid1DblClick();
            return true;
        }
        const QString text = key->text();
        // Arrow keys carry no text and Escape a non-printing character, so both go on to the base
        // class, as do Ctrl and Alt combinations.
        if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            DBGrid1KeyPress(text);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAccountSearchForm::DBGrid1DblClick()
{
    ParadoxTable &t = m_lm.tblAccount;
    RunOrShowError(m_prompt, [&] { // a refused save keeps the picker open
        // In each branch accept() comes after the write, so an exception skips it. A document mode
        // without a document matches no branch and the list stays open.
        if (SettingsModes.contains(m_mode)) {
            // "CashDebAcc" stores the code, the other settings modes the account number: the
            // sample account Cash Sales gives "CASH01" in the first case and "9" in the others.
            // Without a field nothing is written, yet the choice still counts as accepted.
            if (m_target.settingsField)
                m_target.settingsField->setText(m_mode == QLatin1String("CashDebAcc")
                                                    ? t.text(QStringLiteral("SAccountCode"))
                                                    : QString::number(t.integer(QStringLiteral("WAccountID"))));
            accept();
        } else if (m_mode == QLatin1String("Purchases") && m_target.document) {
            ChooseCreditorForPurchase(m_lm, *m_target.document);
            accept();
        } else if (m_mode == QLatin1String("InvDebAcc") && m_target.document) {
            ChooseDebtorForSale(m_lm, *m_target.document, m_target.setCaption);
            accept();
        }
    });
}

bool OpenAccountPicker(TLMData &lm, Prompt &prompt, int accountType, const QString &mode, int position,
                       const AccountPickerTarget &target, QWidget *parent)
{
    // "LBCredAcc" ignores accountType and lists types 1 and 2 together; otherwise a type of 3, for
    // example, gives "WAccountTypeID=3".
    const QString filter = mode == QLatin1String("LBCredAcc") ? QStringLiteral("WAccountTypeID = 1 or WAccountTypeID = 2")
                                                              : QStringLiteral("WAccountTypeID=%1").arg(accountType);
    return RunAccountPicker(lm, prompt, filter, mode, position, target, parent);
}

bool RunAccountPicker(TLMData &lm, Prompt &prompt, const QString &filter, const QString &mode, int position,
                      const AccountPickerTarget &target, QWidget *parent)
{
    TAccountSearchForm form(lm, prompt, parent);
    // Used after a failed opening as well as after the dialog. The filter is switched off because
    // tblAccount belongs to lm and outlives this picker.
    const auto finish = [&] {
        lm.tblAccount.setFiltered(false);
        lm.tblAccount.close();
        lm.LedmoorDb.close();
    };
    const bool opened = RunOrShowError(prompt, [&] {
        // An existing connection is dropped first, so that the path now in the settings takes
        // effect.
        if (lm.LedmoorDb.isConnected())
            lm.LedmoorDb.close();
        lm.LedmoorDb.clearParams();
        lm.LedmoorDb.addParam(QStringLiteral("path=") + lm.settings().readString(Keys::LMPath));
        lm.LedmoorDb.open();
        ParadoxTable &t = lm.tblAccount;
        t.open();
        t.setFiltered(false);
        t.setFilter(filter);
        t.setFiltered(true);
        // Mirrors what DBGrid1DblClick writes: this mode's field holds a code, so the search goes
        // by code and position is ignored.
        if (mode == QLatin1String("CashDebAcc")) {
            if (target.settingsField)
                t.locate(QStringLiteral("SAccountCode"), target.settingsField->text());
        } else if (position != 0) {
            t.locate(QStringLiteral("WAccountID"), position);
        }
    });
    if (!opened) {
        finish();
        return false;
    }
    form.setMode(mode);
    form.setTarget(target);
    const bool chosen = form.exec() == QDialog::Accepted;
    finish();
    return chosen;
}
