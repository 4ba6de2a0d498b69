#pragma once
// "Choose Sales Price": the cashier picks the first or the second selling price.

#include "core/Money.h"

#include <QDialog>

class QPushButton;

class TPriceChooseForm : public QDialog {
    Q_OBJECT
public:
    TPriceChooseForm(Money price1, Money price2, QWidget *parent = nullptr);

    // The price pressed; 0.00 when the window was closed without a choice.
    Money chosen() const { return m_chosen; }

    QPushButton *Price1 = nullptr;
    QPushButton *Price2 = nullptr;

private:
    Money m_chosen;
};
