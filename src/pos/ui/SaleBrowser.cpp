/*
 * Moves the sale screen to another document, either one step along the invoice dataset or straight
 * to a number and branch. Both ways keep the same order: check the rights, save the header, switch
 * the data links on, move the dataset, then reopen the lines for the row now current. The search
 * panel's controls are kept in the form's own members.
 */
#include "SaleBrowser.h"

#include "InvoiceFrm.h"

#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/Rights.h"
#include "core/ui/Named.h"
#include "pos/SaleRules.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

SaleBrowser::SaleBrowser(TInvoiceForm &form) : QObject(&form), m_form(form) {}

QGroupBox *SaleBrowser::buildSearchPanel(QWidget *parent)
{
    auto *panel = named(new QGroupBox(QStringLiteral("Search for Invoice"), parent), QStringLiteral("SearchPanel"));
    auto *row = new QHBoxLayout(panel);
    m_form.SearchPanel = panel;
    m_form.FindInvEdit = named(new QLineEdit(panel), QStringLiteral("FindInvEdit"));
    m_form.JvSpinEdit1 = named(new QSpinBox(panel), QStringLiteral("JvSpinEdit1"));
    m_form.JvSpinEdit1->setRange(0, 999999);
    m_form.JvBitBtn3 = named(new QPushButton(QStringLiteral("Find Invoice"), panel), QStringLiteral("JvBitBtn3"));
    row->addWidget(new QLabel(QStringLiteral("Inv No:"), panel));
    row->addWidget(m_form.FindInvEdit);
    row->addWidget(new QLabel(QStringLiteral("Branch No:"), panel));
    row->addWidget(m_form.JvSpinEdit1);
    row->addWidget(m_form.JvBitBtn3);
    panel->hide();
    connect(m_form.JvBitBtn3, &QPushButton::clicked, &m_form, &TInvoiceForm::FindInvoiceClick);
    return panel;
}

void SaleBrowser::browse(int step)
{
    // Stepping needs level 3, while finding by number needs level 4; a supervisor override stands
    // in for either.
    if (!m_form.rightsAtLeast(3) && !m_form.overrideOn()) {
        m_form.m_prompt.tell(kNoPermisionA);
        return;
    }
    // When the header can't be saved, the screen stays on the current document.
    if (!m_form.SaveHeader())
        return;
    m_form.setDataLinks(true);
    RunOrShowError(m_form.m_prompt, [&] {
        // Only the sign counts: -1 and -5 both go back one document, and 0 goes forward like 1.
        if (step < 0)
            m_form.m_dm.InvoiceTable.prior();
        else
            m_form.m_dm.InvoiceTable.next();
        m_form.reopenLines();
    });
}

void SaleBrowser::FindInvoiceClick()
{
    if (!m_form.rightsAtLeast(4) && !m_form.overrideOn()) {
        m_form.m_prompt.tell(kNoPermisionA);
        return;
    }
    if (!m_form.SaveHeader())
        return;
    m_form.setDataLinks(true);
    Dataset &inv = m_form.m_dm.InvoiceTable;
    // An empty result leaves the position alone, and the lines of the current document are simply
    // reopened.
    const std::optional<int> row = FindDocumentRow(inv, m_form.FindInvEdit->text(), m_form.JvSpinEdit1->value());
    RunOrShowError(m_form.m_prompt, [&] {
        if (row)
            inv.moveTo(*row);
        m_form.reopenLines();
    });
}
