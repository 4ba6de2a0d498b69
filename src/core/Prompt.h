#pragma once
// How logic talks to a person: messages, questions, file choices and progress.
// The programs answer through Qt dialogs (QtPrompt); tests through a scripted
// fake that answers questions and records every text shown.

#include "Errors.h"

#include <QString>

#include <utility>

struct FileChoice {
    QString title;
    QString filter;        // "Csv Files (*.csv);;All Files (*)"
    QString defaultSuffix; // "csv"
    QString folder;        // where the dialog starts; empty for the current folder
    QString fileName;      // proposed name
    bool confirmOverwrite = true;
};

class Prompt {
public:
    enum class Buttons { YesNo, OkCancel };

    virtual ~Prompt() = default;

    // A message box with its fixed text and an OK button.
    virtual void tell(const QString &text) = 0;
    // An error report (a failed statement, an unreadable file): the text as it came.
    virtual void error(const QString &text) = 0;
    // A question; true for Yes or OK. defaultYes picks the button Enter presses.
    // Boxes carry the program's name as their caption.
    virtual bool ask(const QString &text, Buttons buttons = Buttons::YesNo, bool defaultYes = true) = 0;
    // The same question under a caption of its own ("Confirm"). A prompt that shows
    // no captions answers it as any other question.
    virtual bool askWithCaption(const QString & /*caption*/, const QString &text, Buttons buttons = Buttons::YesNo,
                                bool defaultYes = true)
    {
        return ask(text, buttons, defaultYes);
    }
    // File dialogs; empty text when the person cancels.
    virtual QString chooseOpenFile(const FileChoice &choice) = 0;
    virtual QString chooseSaveFile(const FileChoice &choice) = 0;
    // Progress of a long run: called between rows; lets pending window events through.
    virtual void progress(const QString &caption, int done, int total) = 0;
    virtual void progressDone() = 0;
    // The till's beep (an unknown barcode).
    virtual void beep() = 0;
};

// A write to a document (a post, a delete, a unit of work that writes), as
// RunOrShowError below; when the stored document refused it (WriteRefused), the
// refusal is told and reread() runs (its own errors shown), so the window shows
// what the server holds before the person goes on. True when the action ran through.
template <typename Action, typename Reread>
bool RunWriteOrReread(Prompt &prompt, Action &&action, Reread &&reread);

// The windows' "run this, show the error": runs the action, and an error it raises
// (a statement the server refused, a file that cannot be read) is shown as the
// error report (a progress window the action left open is closed first, so the
// report is not hidden behind it). True when the action ran through; the caller
// stops otherwise. A write the stored document refused is no error: it is told as
// the message it is.
//
//   if (!RunOrShowError(m_prompt, [&] { m_dm.InvoiceTable.post(); }))
//       return;
struct NothingToReread {
    void operator()() const {}
};

template <typename Action>
bool RunOrShowError(Prompt &prompt, Action &&action)
{
    return RunWriteOrReread(prompt, std::forward<Action>(action), NothingToReread());
}

template <typename Action, typename Reread>
bool RunWriteOrReread(Prompt &prompt, Action &&action, Reread &&reread)
{
    try {
        std::forward<Action>(action)();
        return true;
    } catch (const WriteRefused &e) {
        prompt.progressDone();
        prompt.tell(e.message());
        RunOrShowError(prompt, std::forward<Reread>(reread));
        return false;
    } catch (const MostrelError &e) {
        prompt.progressDone();
        prompt.error(e.message());
        return false;
    }
}
