/*
 * Catches exceptions at event delivery, the one point that events of the program pass through, and
 * sends them to a single path: count, log, show, recover. SafetyNet lends that path a prompt and a
 * recovery step for its own lifetime. ReportFatal serves errors outside the event loop and needs
 * no application object.
 */
#include "GuardedApplication.h"

#include "QtPrompt.h"

#include "core/DataFrm2.h"
#include "core/ErrorLog.h"
#include "core/Errors.h"

#include <exception>

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const MostrelError &e) {
        escaped(e.message(), receiver, event);
    } catch (const std::exception &e) {
        escaped(QString::fromLocal8Bit(e.what()), receiver, event);
    } catch (...) {
        escaped(QStringLiteral("An unknown error ended an action of the program."), receiver, event);
    }
    return true; // the handler was abandoned: nothing else is to see the event
}

void GuardedApplication::escaped(const QString &text, QObject *receiver, QEvent *event)
{
    ++m_escaped;
    // The number is filled in first, then both names in one call, so a "%" in a name is not taken
    // for a placeholder. A key press, type 6, to a QLineEdit named "Edit1" reads: event 6 to
    // QLineEdit "Edit1".
    const QString where = QStringLiteral("event %1 to %2 \"%3\"")
                              .arg(event ? static_cast<int>(event->type()) : -1)
                              .arg(receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QStringLiteral("-"),
                                   receiver ? receiver->objectName() : QString());
    // Logged before the prompt is used, so the record exists even if showing the error fails.
    LogError(where, text);
    // Reporting and recovering may fail too; that must not start the loop again.
    try {
        if (m_prompt)
            m_prompt->error(text);
        if (m_recovery)
            m_recovery();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("after an error"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LogError(QStringLiteral("after an error"), QStringLiteral("an unknown error"));
    }
}

void GuardedApplication::ReportFatal(const QString &text, Prompt *prompt)
{
    LogError(QStringLiteral("start or end"), text);
    try {
        if (prompt) {
            prompt->error(text);
        } else {
            QtPrompt own;
            own.error(text);
        }
    } catch (...) {
        LogError(QStringLiteral("start or end"), QStringLiteral("the error could not be shown"));
    }
}

// The earlier prompt and recovery are copied before the body replaces them. The new ones are held
// by pointer and reference, so prompt and data module must outlive this object, and nested nets
// must end in reverse order.
SafetyNet::SafetyNet(GuardedApplication &app, Prompt &prompt, TDataForm2 &dm)
    : m_app(app), m_earlierPrompt(app.prompt()), m_earlierRecovery(app.recovery())
{
    m_app.setPrompt(&prompt);
    m_app.setRecovery([&dm] { dm.cancelPendingEdits(); });
}

SafetyNet::~SafetyNet()
{
    m_app.setPrompt(m_earlierPrompt);
    m_app.setRecovery(m_earlierRecovery);
}
