#pragma once
// Entering and leaving a control as a person does it: the focus moving from one
// control of a window to another, by a click, Tab or a key that moves it. Focus
// that goes away with the window (a message box or another window opens) or
// comes back with it (the box closes) is neither: a box closing must not count
// as the cashier entering the edit it hands the focus back to.
//
// A watched control counts together with everything inside it, so moving into a
// grid's cell editor is still being in the grid, and leaving the editor for
// another control is leaving the grid. On one move the control left is told
// before the control entered.

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

class FocusMoves : public QObject {
    Q_OBJECT
public:
    explicit FocusMoves(QWidget *window);

    void watch(QWidget *control);
    // The watched control that holds the widget (itself or an ancestor), if any.
    QWidget *controlOf(QWidget *widget) const;

Q_SIGNALS:
    void entered(QWidget *control);
    void left(QWidget *control);

private:
    void focusChanged(QWidget *old, QWidget *now);

    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_controls;
};
