#include "FocusMoves.h"

#include <QApplication>
#include <QWidget>

FocusMoves::FocusMoves(QWidget *window) : QObject(window), m_window(window)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusMoves::focusChanged);
}

void FocusMoves::watch(QWidget *control)
{
    m_controls << control;
}

QWidget *FocusMoves::controlOf(QWidget *widget) const
{
    for (const QPointer<QWidget> &c : m_controls)
        if (c && widget && (c == widget || c->isAncestorOf(widget)))
            return c;
    return nullptr;
}

void FocusMoves::focusChanged(QWidget *old, QWidget *now)
{
    // Only a move between two controls of this window is the person's doing.
    if (!m_window || !old || !now || old->window() != m_window || now->window() != m_window)
        return;
    QWidget *from = controlOf(old);
    QWidget *to = controlOf(now);
    if (from == to)
        return;
    if (from)
        Q_EMIT left(from);
    if (to && now == QApplication::focusWidget()) // the handler of leaving may have moved the focus on
        Q_EMIT entered(to);
}
