#pragma once
// One term of a search over a ledger table: the field equals the value (a text
// exactly, case counts; a number, date or logical by value; an invalid value
// matches a blank field). Terms of a list must all hold.

#include <QString>
#include <QVariant>

struct LedgerCondition {
    QString field;
    QVariant value;
};
