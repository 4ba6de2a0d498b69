#pragma once
// Answers the program's real message boxes and file dialogs as a person would:
// whenever one is the active modal window, its text is recorded and the next
// scripted button pressed (OK for a message with only OK), or the next scripted
// file chosen. Other modal windows (pickers, searches) go to a handler of the
// test. A question without a scripted answer is recorded and answered No.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

class ModalAnswers {
public:
    ModalAnswers()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    QStringList texts;      // every message box's text, in order
    QStringList unexpected; // questions nobody scripted an answer for

    void answer(QMessageBox::StandardButton button) { m_buttons.push_back(button); }
    void yes() { answer(QMessageBox::Yes); }
    void no() { answer(QMessageBox::No); }
    void chooseFile(const QString &path) { m_files.push_back(path); }
    // Runs for the next modal window that is no message box or file dialog.
    void onWindow(std::function<void(QWidget *)> fn) { m_windows.push_back(std::move(fn)); }
    bool idle() const { return m_buttons.empty() && m_files.empty() && m_windows.empty(); }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == m_last)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            m_last = w;
            texts << box->text();
            QMessageBox::StandardButton b = QMessageBox::Ok;
            if (!box->button(QMessageBox::Ok) || box->buttons().size() > 1) {
                if (m_buttons.empty()) {
                    unexpected << box->text();
                    b = box->button(QMessageBox::No) ? QMessageBox::No : QMessageBox::Cancel;
                } else {
                    b = m_buttons.front();
                    m_buttons.pop_front();
                }
            }
            if (QAbstractButton *button = box->button(b))
                button->click();
            return;
        }
        if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            m_last = w;
            if (m_files.empty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(m_files.front());
            m_files.pop_front();
            static_cast<QDialog *>(dialog)->accept(); // the dialog takes the chosen file
            return;
        }
        if (!m_windows.empty() && qobject_cast<QDialog *>(w)) {
            m_last = w;
            auto fn = std::move(m_windows.front());
            m_windows.pop_front();
            fn(w);
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::deque<QMessageBox::StandardButton> m_buttons;
    std::deque<QString> m_files;
    std::deque<std::function<void(QWidget *)>> m_windows;
};
