#pragma once
// Answers the program's real message boxes and file dialogs as a person does:
// the box that is up is read and one of its buttons pressed; a file dialog gets
// a name typed and is accepted. Each answer waits for its box. A box that comes
// without an answer is recorded and closed, so that a failing test never hangs.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <deque>

class Boxes {
public:
    Boxes()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    void yes() { m_answers.push_back({QMessageBox::Yes, QString()}); }
    void no() { m_answers.push_back({QMessageBox::No, QString()}); }
    void ok() { m_answers.push_back({QMessageBox::Ok, QString()}); }
    // A file dialog answered with this name; an empty one cancels it.
    void file(const QString &path) { m_answers.push_back({QMessageBox::NoButton, path}); }

    QStringList texts;      // every box's text (a file dialog's title), in order
    QStringList unexpected; // boxes that came without an answer, or with another kind of answer

    bool answered() const { return m_answers.empty(); }
    // Lets events through until every answer is used (or ms pass).
    bool waitAnswered(int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!m_answers.empty() && t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return m_answers.empty();
    }

private:
    struct Answer {
        QMessageBox::StandardButton button;
        QString path;
    };

    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            texts << box->text();
            QAbstractButton *b = nullptr;
            if (!m_answers.empty() && m_answers.front().button != QMessageBox::NoButton)
                b = box->button(m_answers.front().button);
            if (!b) {
                unexpected << box->text();
                box->reject();
                return;
            }
            m_answers.pop_front();
            b->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            texts << dialog->windowTitle();
            if (m_answers.empty() || m_answers.front().button != QMessageBox::NoButton) {
                unexpected << dialog->windowTitle();
                dialog->reject();
                return;
            }
            const QString path = m_answers.front().path;
            m_answers.pop_front();
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    }

    std::deque<Answer> m_answers;
    QTimer m_timer;
};
