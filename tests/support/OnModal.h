#pragma once
// Runs fn inside the event loop of the next modal dialog; a dialog that fn leaves
// open is closed after it so that a failing test cannot hang.

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

class OnModal {
public:
    explicit OnModal(std::function<void(QDialog *)> fn) : m_fn(std::move(fn))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool ran() const { return m_ran; }

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        m_timer.stop();
        m_ran = true;
        m_fn(dialog);
        if (dialog->isVisible())
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
    }

    std::function<void(QDialog *)> m_fn;
    QTimer m_timer;
    bool m_ran = false;
};
