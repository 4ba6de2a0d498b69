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
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->bind(m_lm.LMPeriod, {});
    DBGrid1->horizontalHeader()->setSectionsClickable(false);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    BitBtn1 = new QPushButton(QStringLiteral("Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1);
    layout->addLayout(buttons);
    resize(480, 360);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TPeriodForm::showEvent(QShowEvent *event)
{
    DBGrid1->showAllFields();
    QDialog::showEvent(event);
    if (const QScreen *s = screen()) {
        const QRect area = s->geometry();
        move(area.center() - rect().center());
    }
}
