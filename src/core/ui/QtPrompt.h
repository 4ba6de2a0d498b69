/*
 * Puts the Prompt interface on screen with boxes and dialogs that hold the caller until answered,
 * while one progress window stays up between progress() calls until progressDone() or the
 * destructor deletes it.
 */
#pragma once
// The program's prompt: Qt message boxes, file dialogs and a progress dialog.

#include "core/Prompt.h"

#include <QPointer>
#include <QWidget>

class TProgressForm;

class QtPrompt : public Prompt {
public:
    explicit QtPrompt(QWidget *parent = nullptr);
    ~QtPrompt() override;

    void setParent(QWidget *parent) { m_parent = parent; }

    void tell(const QString &text) override;
    void error(const QString &text) override;
    bool ask(const QString &text, Buttons buttons, bool defaultYes) override;
    bool askWithCaption(const QString &caption, const QString &text, Buttons buttons, bool defaultYes) override;
    QString chooseOpenFile(const FileChoice &choice) override;
    QString chooseSaveFile(const FileChoice &choice) override;
    void progress(const QString &caption, int done, int total) override;
    void progressDone() override;
    void beep() override;

private:
    QPointer<QWidget> m_parent;
    // Turns null when the window is deleted, so the next progress() builds a new one.
    QPointer<TProgressForm> m_progress;
};
