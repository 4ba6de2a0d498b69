/*
 * Creates controls that belong to the given parent, which deletes them, and sets their common
 * properties before handing them back.
 */
#include "core/ui/Named.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>

QPushButton *NamedButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = named(new QPushButton(caption, parent), name);
    // In a QDialog, push buttons start with autoDefault on, and Enter would then press one.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QDateEdit *DatePicker(QWidget *parent, const QString &name, const QDate &date)
{
    auto *d = named(new QDateEdit(parent), name);
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    d->setCalendarPopup(true);
    d->setDate(date);
    return d;
}

QLabel *BuddyLabel(QWidget *parent, const QString &name, const QString &caption, QWidget *buddy)
{
    auto *l = named(new QLabel(caption, parent), name);
    l->setBuddy(buddy);
    return l;
}
