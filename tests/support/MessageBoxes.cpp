#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace {

const char *const kAnswered = "mostrelAnswered";

MessageBoxes::Kind kindOf(const QMessageBox *box)
{
    switch (box->icon()) {
    case QMessageBox::Critical:
    case QMessageBox::Warning:
        return MessageBoxes::Kind::Error;
    case QMessageBox::Question:
        return MessageBoxes::Kind::Question;
    default:
        return box->buttons().size() > 1 ? MessageBoxes::Kind::Question : MessageBoxes::Kind::Message;
    }
}

// Where a key typed at the box goes: its control in focus.
QWidget *keyTarget(QMessageBox *box)
{
    QWidget *w = QApplication::focusWidget();
    return w && w->window() == box ? w : box;
}

} // namespace

MessageBoxes::MessageBoxes()
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxes::poll);
    m_timer.start();
}

MessageBoxes::~MessageBoxes()
{
    if (!m_answers.empty())
        ADD_FAILURE() << m_answers.size() << " answer(s) queued for questions that never came";
    if (!m_files.empty() || !m_windows.empty())
        ADD_FAILURE() << m_files.size() << " file(s) and " << m_windows.size() << " window handler(s) queued for windows that never came";
}

void MessageBoxes::poll()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w->property(kAnswered).toBool())
        return;
    // A file dialog is given its file, not keys (the platform may show it as a
    // native dialog of its own that never is the Qt window's active one).
    if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
        dialog->setProperty(kAnswered, true);
        if (m_files.empty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(m_files.front());
        m_files.pop_front();
        static_cast<QDialog *>(dialog)->accept(); // the dialog takes the chosen file
        return;
    }
    // Answered or handed over only once the window manager has made it the active
    // window: a person works in the window in front of them, and keys sent before
    // that would land in the window underneath. One the window manager leaves
    // inactive (its owner was not in front) gets a click into it, as a person gives it.
    if (!w->isActiveWindow()) {
        if (m_waiting != w) {
            m_waiting = w;
            m_waitingSince.start();
        } else if (m_waitingSince.elapsed() > 1000) {
            w->activateWindow();
            m_waitingSince.start();
        }
        return;
    }
    m_waiting = nullptr;
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        box->setProperty(kAnswered, true);
        handle(box);
        return;
    }
    if (!m_windows.empty() && qobject_cast<QDialog *>(w)) {
        w->setProperty(kAnswered, true);
        const std::function<void(QWidget *)> fn = std::move(m_windows.front());
        m_windows.pop_front();
        fn(w);
    }
}

void MessageBoxes::handle(QMessageBox *box)
{
    Box seen;
    seen.kind = kindOf(box);
    seen.caption = box->windowTitle();
    seen.text = box->text();
    if (QPushButton *d = box->defaultButton())
        seen.defaultButton = box->standardButton(d);
    boxes << seen;

    if (seen.kind != Kind::Question) {
        QTest::keyClick(keyTarget(box), Qt::Key_Return);
        return;
    }
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << seen.text.toStdString();
        QTest::keyClick(keyTarget(box), Qt::Key_Escape);
        return;
    }
    const auto answer = m_answers.front();
    m_answers.pop_front();
    if (const Qt::Key *key = std::get_if<Qt::Key>(&answer)) {
        QTest::keyClick(keyTarget(box), *key);
        return;
    }
    const bool yes = std::get<bool>(answer);
    QAbstractButton *button = yes ? box->button(QMessageBox::Yes) : box->button(QMessageBox::No);
    if (!button)
        button = yes ? box->button(QMessageBox::Ok) : box->button(QMessageBox::Cancel);
    if (!button) {
        ADD_FAILURE() << "no " << (yes ? "Yes" : "No") << " button on: " << seen.text.toStdString();
        QTest::keyClick(keyTarget(box), Qt::Key_Escape);
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

namespace {
QStringList textsOf(const QList<MessageBoxes::Box> &boxes, std::optional<MessageBoxes::Kind> kind)
{
    QStringList out;
    for (const MessageBoxes::Box &b : boxes)
        if (!kind || b.kind == *kind)
            out << b.text;
    return out;
}
} // namespace

QStringList MessageBoxes::texts() const
{
    return textsOf(boxes, std::nullopt);
}

QStringList MessageBoxes::told() const
{
    return textsOf(boxes, Kind::Message);
}

QStringList MessageBoxes::errors() const
{
    return textsOf(boxes, Kind::Error);
}

QStringList MessageBoxes::asked() const
{
    return textsOf(boxes, Kind::Question);
}

static QString describe(QWidget *w)
{
    return w ? QStringLiteral("%1 '%2'").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName()) : QStringLiteral("none");
}

bool WaitForDesk(int timeoutMs)
{
    // What the last key or click left queued runs first, as the event loop runs it between keys.
    QCoreApplication::processEvents();
    const bool ok = QTest::qWaitFor(
        [] {
            QWidget *active = QApplication::activeWindow();
            QWidget *focus = QApplication::focusWidget();
            return active && !qobject_cast<QMessageBox *>(active)
                && !qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) && focus && focus->window() == active;
        },
        timeoutMs);
    if (!ok)
        ADD_FAILURE() << "no window came back to the desk: active window " << describe(QApplication::activeWindow()).toStdString()
                      << ", focus " << describe(QApplication::focusWidget()).toStdString() << ", modal "
                      << describe(QApplication::activeModalWidget()).toStdString();
    return ok;
}

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (!WaitForDesk()) {
        ADD_FAILURE() << "no window of the program has the focus for the key";
        return;
    }
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QCoreApplication::processEvents();
}

void TypeKeys(const QString &text)
{
    // Key by key: a key may move the focus (open a cell's editor, a box) for the next one.
    for (const QChar c : text) {
        if (!WaitForDesk()) {
            ADD_FAILURE() << "no window of the program has the focus for the text";
            return;
        }
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
    QCoreApplication::processEvents();
}
