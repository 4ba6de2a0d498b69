#pragma once
// The program's last line of defence. An error that escapes an event handler (a
// slot, a timer, a key or click handler) would end the program; here it is caught
// where the event was delivered, logged (ErrorLog), shown through the prompt, and
// the program's data put back in a known state by the recovery step (pending
// edits given up). The event loop then goes on: the handler is abandoned, the
// window stays usable.
//
// Handlers still catch where they can act (RunOrShowError); this is for what
// none of them foresaw.

#include <QApplication>

#include <functional>

class Prompt;
class TDataForm2;

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv);

    // Where an escaped error is shown; nothing is shown while none is set.
    void setPrompt(Prompt *prompt) { m_prompt = prompt; }
    Prompt *prompt() const { return m_prompt; }
    // Runs after the error was shown (the shared datasets' pending edits given up).
    void setRecovery(std::function<void()> recovery) { m_recovery = std::move(recovery); }
    const std::function<void()> &recovery() const { return m_recovery; }
    // Errors caught here so far.
    int escapedErrors() const { return m_escaped; }

    bool notify(QObject *receiver, QEvent *event) override;

    // What an error that reached main() gets: logged and shown (a box without a
    // parent when no prompt is at hand).
    static void ReportFatal(const QString &text, Prompt *prompt);

private:
    void escaped(const QString &text, QObject *receiver, QEvent *event);

    Prompt *m_prompt = nullptr;
    std::function<void()> m_recovery;
    int m_escaped = 0;
};

// While the program's prompt and data module live, an error that escapes a
// handler is shown there and the shared datasets' pending edits are given up.
// What was set before comes back when it goes.
class SafetyNet {
public:
    SafetyNet(GuardedApplication &app, Prompt &prompt, TDataForm2 &dm);
    ~SafetyNet();
    SafetyNet(const SafetyNet &) = delete;
    SafetyNet &operator=(const SafetyNet &) = delete;

private:
    GuardedApplication &m_app;
    Prompt *m_earlierPrompt;
    std::function<void()> m_earlierRecovery;
};
