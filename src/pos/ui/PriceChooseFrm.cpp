/*
 * Shows two prices as large buttons and closes on the one pressed. Each button's handler stores
 * its price in m_chosen and accepts the dialog, so the caller runs the dialog first and reads
 * chosen() afterwards.
 */
#include "PriceChooseFrm.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TPriceChooseForm::TPriceChooseForm(Money price1, Money price2, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PriceChooseForm"));
    setWindowTitle(QStringLiteral("Choose Sales Price"));
    auto *grid = new QGridLayout(this);
    Price1 = new QPushButton(price1.toString(), this);
    Price1->setObjectName(QStringLiteral("Price1"));
    Price2 = new QPushButton(price2.toString(), this);
    Price2->setObjectName(QStringLiteral("Price2"));
    for (QPushButton *b : {Price1, Price2}) {
        QFont f = b->font();
        f.setPointSize(16);
        b->setFont(f);
        b->setMinimumSize(140, 48);
    }
    grid->addWidget(new QLabel(QStringLiteral("Sales Price 1"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Sales Price 2"), this), 0, 1);
    grid->addWidget(Price1, 1, 0);
    grid->addWidget(Price2, 1, 1);
    // The price is captured by value because the constructor's parameters are gone when the button
    // is pressed. It is stored before accept(), so chosen() is already set when the dialog
    // finishes.
    connect(Price1, &QPushButton::clicked, this, [this, price1] {
        m_chosen = price1;
        accept();
    });
    connect(Price2, &QPushButton::clicked, this, [this, price2] {
        m_chosen = price2;
        accept();
    });
}
