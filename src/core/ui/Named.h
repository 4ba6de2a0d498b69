#pragma once
// The small pieces the windows build their controls with, so every window names
// them, dates them and lets Enter go to its edits the same way.

#include <QDate>
#include <QString>

class QDateEdit;
class QLabel;
class QPushButton;
class QWidget;

// A control with its name set, as the windows name their controls.
template <typename W>
W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// A push button that never takes Enter as the window's default button: Enter
// belongs to the edits and lists.
QPushButton *NamedButton(QWidget *parent, const QString &name, const QString &caption);

// A date picker as the windows show dates ("yyyy/MM/dd", with a calendar to drop
// down), on the given date.
QDateEdit *DatePicker(QWidget *parent, const QString &name, const QDate &date = QDate::currentDate());

// A label whose Alt+letter moves to its control.
QLabel *BuddyLabel(QWidget *parent, const QString &name, const QString &caption, QWidget *buddy);
