#pragma once
// The program's real message boxes, answered by the test as a person at the desk
// answers them, so that the window under test loses and gets back its focus as
// it does on a till.
//
//   MessageBoxes boxes;              // watches from now on
//   boxes.answer(true);              // the next question gets a click on Yes (or OK)
//   QTest::keyClick(edit, Qt::Key_Return);
//   EXPECT_EQ(boxes.told(), QStringList{"Money is not enough!"});
//
// Every modal QMessageBox is recorded (caption, text, kind) once it is the active
// window, then answered: a message (one button) with the Enter key, a question
// with the next queued answer. A question nobody queued an answer for fails the
// test and is closed with Escape, so a run never hangs on a box. A file dialog
// gets the next queued file (none queued: cancelled); another modal window the
// next queued handler. Every window is taken up only once the window manager has
// made it the active window, so keys the handler sends land in it.
//
// Keys go to the control that has the focus (PressKey, TypeKeys), after the
// window has come back from any box: what a box closing does to the focus is what
// the next key meets.

#include <QMessageBox>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <variant>

class MessageBoxes : public QObject {
public:
    enum class Kind { Message, Error, Question };
    struct Box {
        Kind kind = Kind::Message;
        QString caption;
        QString text;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton; // the button Enter presses
    };

    MessageBoxes();
    ~MessageBoxes() override;

    // The next question is answered with a mouse click on Yes/OK (true) or No/Cancel (false).
    void answer(bool yes) { m_answers.emplace_back(yes); }
    // The next question is answered with a key on the box (Enter presses its default button).
    void answerWithKey(Qt::Key key) { m_answers.emplace_back(key); }
    // Answers not used yet.
    int pendingAnswers() const { return static_cast<int>(m_answers.size()); }
    // Gives up the answers not used (queued for a question that may not come).
    void forgetAnswers() { m_answers.clear(); }
    // The next file dialog gets this file chosen.
    void chooseFile(const QString &path) { m_files.push_back(path); }
    // The next modal window that is neither a message box nor a file dialog (a
    // picker, a search, a form) is handed to fn.
    void onWindow(std::function<void(QWidget *)> fn) { m_windows.push_back(std::move(fn)); }
    // Every queued answer, file and window handler used.
    bool idle() const { return m_answers.empty() && m_files.empty() && m_windows.empty(); }

    QList<Box> boxes;
    QStringList texts() const;  // every box, in order
    QStringList told() const;   // messages (information boxes)
    QStringList errors() const; // error reports
    QStringList asked() const;  // questions
    void clear() { boxes.clear(); }

private:
    void poll();
    void handle(QMessageBox *box);

    QTimer m_timer;
    std::deque<std::variant<bool, Qt::Key>> m_answers;
    std::deque<QString> m_files;
    std::deque<std::function<void(QWidget *)>> m_windows;
    QMessageBox *m_handling = nullptr;
    QPointer<QWidget> m_waiting; // a modal window seen, not active yet
    QElapsedTimer m_waitingSince;
};

// Waits until no message box is open and a window of the program is active with a
// control in focus (a box that just closed has handed the focus back). False
// after timeoutMs.
bool WaitForDesk(int timeoutMs = 5000);
// A key, then text, typed into whatever control has the focus once WaitForDesk holds.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void TypeKeys(const QString &text);
