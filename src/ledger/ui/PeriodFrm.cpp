/*
 * Binds the grid to LMPeriod without columns and takes them from the table's fields each time the
 * form is shown. Moving through the grid moves LMPeriod itself, which is how the caller finds the
 * choice.
 */
#include "ledger/ui/PeriodFrm.h"

#include "ledger/LMDataMod.h"
#include "ledger/ui/LedgerGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TPeriodForm::TPeriodForm(TLMData &lm, QWidget *parent) : QDialog(parent), m_lm(lm)
{
    setObjectName(QStringLiteral("PeriodForm"));
    setWindowTitle(QStringLiteral("PeriodForm"));
    DBGrid1 = new LedgerGrid(this);
    DBGrid1->bind(m_lm.LMPeriod, {});
    // Takes back the clickable headings that LedgerGrid's constructor switches on.
    DBGrid1->horizontalHeader()->setSectionsClickable(false);
    BitBtn1 = LayOutPicker(this, DBGrid1, 480, 360);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TPeriodForm::showEvent(QShowEvent *event)
{
    // Does nothing on a closed table, which would leave the grid without columns.
    DBGrid1->showAllFields();
    QDialog::showEvent(event);
    if (const QScreen *s = screen()) {
        const QRect area = s->geometry();
        move(area.center() - rect().center());
    }
}
