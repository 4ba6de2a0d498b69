/*
 * Switches the supervisor override of the sale screen on and off, and deletes, clears or re-marks
 * stored documents. The override is a text flag on the form, "True" or "False", which the password
 * panel sets. Each document action checks permission where it needs it, asks for confirmation,
 * writes, and then reads the data again so that the screen follows what is stored.
 */
#include "SaleSupervisor.h"

#include "InvoiceFrm.h"
#include "SaleLinesGrid.h"

#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/Rights.h"
#include "core/ui/DBGrid.h"
#include "core/ui/Named.h"
#include "pos/DocumentCodes.h"
#include "pos/Documents.h"
#include "pos/SaleRules.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

SaleSupervisor::SaleSupervisor(TInvoiceForm &form) : QObject(&form), m_form(form) {}

QGroupBox *SaleSupervisor::buildPasswordPanel(QWidget *parent)
{
    auto *panel = named(new QGroupBox(QStringLiteral("Password"), parent), QStringLiteral("PasswordPanel"));
    auto *row = new QHBoxLayout(panel);
    m_form.PasswordPanel = panel;
    m_form.Edit2 = named(new QLineEdit(panel), QStringLiteral("Edit2"));
    m_form.Edit3 = named(new QLineEdit(panel), QStringLiteral("Edit3"));
    m_form.Edit3->setEchoMode(QLineEdit::Password);
    m_form.SuConfirmButton = named(new QPushButton(QStringLiteral("OK"), panel), QStringLiteral("SuConfirmButton"));
    row->addWidget(new QLabel(QStringLiteral("UserName:"), panel));
    row->addWidget(m_form.Edit2);
    row->addWidget(new QLabel(QStringLiteral("Password:"), panel));
    row->addWidget(m_form.Edit3);
    row->addWidget(m_form.SuConfirmButton);
    panel->hide();
    connect(m_form.SuConfirmButton, &QPushButton::clicked, &m_form, &TInvoiceForm::SuConfirmClick);
    connect(m_form.Edit3, &QLineEdit::returnPressed, &m_form, &TInvoiceForm::SuConfirmClick);
    return panel;
}

void SaleSupervisor::SuLoginClick()
{
    // Works as a toggle, so a second call hides the panel again without a login.
    m_form.PasswordPanel->setVisible(!m_form.PasswordPanel->isVisible());
    if (m_form.PasswordPanel->isVisible())
        m_form.Edit2->setFocus();
}

void SaleSupervisor::SuConfirmClick()
{
    // Starts as false so that a check ended by an error counts as a refusal.
    bool accepted = false;
    RunOrShowError(m_form.m_prompt, [&] {
        accepted = SupervisorAccepted(m_form.m_dm.database(), m_form.Edit2->text(), m_form.Edit3->text());
    });
    // Cleared whatever the outcome, so the name and password don't stay in the panel.
    m_form.Edit2->clear();
    m_form.Edit3->clear();
    if (!accepted) {
        // A failed attempt also ends an override that was already on.
        m_form.SupervisorOverride = QStringLiteral("False");
        m_form.m_prompt.tell(QStringLiteral("Wrong Password"));
        return;
    }
    m_form.SupervisorOverride = QStringLiteral("True");
    // Discount is unlocked at once; the Price lock is worked out by applyLocks() when the grid is
    // entered.
    m_form.JvDBGrid1->datasetModel()->setColumnReadOnly(QStringLiteral("Discount"), false);
    m_form.PasswordPanel->hide();
}

void SaleSupervisor::SuDisableClick()
{
    m_form.SupervisorOverride = QStringLiteral("False");
    // The flag has to be "False" before this call, because applyLocks() reads the override to
    // decide which columns to lock.
    m_form.m_lines->applyLocks(); // the cashier's own locks again at once
    m_form.Edit1->setFocus();
}

void SaleSupervisor::DeleteInvoiceClick()
{
    Dataset &inv = m_form.m_dm.InvoiceTable;
    if (!m_form.hasDocument())
        return;
    // An open document passes whatever the user's level. Any other state needs level 5 or the
    // override, so level 4 alone is refused.
    if (m_form.state() != DocState::Open && !m_form.rightsAtLeast(5) && !m_form.overrideOn()) {
        m_form.m_prompt.tell(kNoPermissionB);
        return;
    }
    if (!m_form.m_prompt.ask(QStringLiteral("Are you sure you want to Delete the Selected Invoice!")))
        return;
    RunOrShowError(m_form.m_prompt, [&] {
        // Row and state are read before cancel(), which ends the insert state that tells an
        // unsaved document from a stored one.
        const int row = inv.currentRow();
        const bool stored = inv.state() != Dataset::State::Insert;
        inv.cancel();
        // A document still being inserted is gone with cancel(), so there is nothing to delete in
        // the database.
        if (stored) {
            // The stored document decides: another till may have closed it meanwhile.
            const Refusable<> deleted = DeleteDocument(m_form.m_dm.database(), inv.integer(QStringLiteral("Nr")),
                                                       m_form.m_dm.writeRights());
            // The return after a refusal leaves only the lambda: the list isn't read again here,
            // but the focus still moves to Button4.
            if (!deleted) {
                m_form.m_prompt.tell(deleted.refusal());
                m_form.rereadDocument();
                return;
            }
            // Rows count from 0. With five documents and row 4 deleted, min(4, 3) selects row 3,
            // the new last one; after deleting row 1, row 1 is the document that followed it.
            inv.requery();
            // The document that took its place in the list is current, as after deleting a row.
            if (!inv.isEmpty())
                inv.moveTo(std::min(row, inv.recordCount() - 1));
        }
        m_form.reopenLines();
    });
    m_form.Button4->setFocus();
}

void SaleSupervisor::ClearAllInvoicesClick()
{
    // Permission comes from the data module's Admit() here, not from the level and override checks
    // the other actions use.
    if (!m_form.m_dm.Admit(QStringLiteral("Sale"), QStringLiteral("Clear all invoices"), m_form.m_prompt))
        return;
    if (!m_form.m_prompt.ask(QStringLiteral("Are you sure you want to Delete ALL INVOICES including purchase invoices!")))
        return;
    const bool ran = RunOrShowError(m_form.m_prompt, [&] {
        // Drops a change still being typed before the documents under it are deleted.
        m_form.m_dm.InvoiceTable.cancel();
        ClearAllDocuments(m_form.m_dm.database());
        m_form.m_dm.InvoiceTable.requery();
        m_form.reopenLines();
    });
    if (!ran)
        return;
    m_form.m_prompt.tell(QStringLiteral("Finished with Delete"));
}

void SaleSupervisor::MarkNotEndOfShiftedClick()
{
    Dataset &inv = m_form.m_dm.InvoiceTable;
    if (!m_form.hasDocument())
        return;
    if (!m_form.rightsAtLeast(5) && !m_form.overrideOn()) {
        m_form.m_prompt.tell(kNoPermissionB);
        return;
    }
    if (!m_form.m_prompt.ask(QStringLiteral("Are you sure you want to Mark Current invoice as not end of shifted!")))
        return;
    // An empty ShiftSet is what marks a document as not end of shifted, so there is nothing to
    // write.
    if (inv.text(QStringLiteral("ShiftSet")).isEmpty()) {
        m_form.m_prompt.tell(QStringLiteral("Invoice are already marked not end of shifted, run end of shift again or call support!"));
    } else {
        // If the write fails, the second function reads the document again, so the screen doesn't
        // keep a change that wasn't stored.
        RunWriteOrReread(
            m_form.m_prompt,
            [&] {
                inv.edit();
                inv.setValue(QStringLiteral("ShiftSet"), QStringLiteral(""));
                inv.post();
            },
            [this] { m_form.rereadDocument(); });
    }
    m_form.RefreshInvoiceHeader();
    m_form.Button4->setFocus();
}
