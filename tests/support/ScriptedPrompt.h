#pragma once
// The prompt of tests: answers questions from a script and records every text
// shown, so a test can assert a message word for word.

#include "core/Prompt.h"

#include <QStringList>

#include <deque>
#include <stdexcept>

class ScriptedPrompt : public Prompt {
public:
    QStringList told;     // tell()
    QStringList errors;   // error()
    QStringList asked;    // ask()
    QStringList progressCaptions;
    int beeps = 0;

    // Queued answers, used in order; a question or file choice without one fails the test.
    std::deque<bool> answers;
    std::deque<QString> files;
    QList<FileChoice> fileChoices;

    void answer(bool yes) { answers.push_back(yes); }
    void chooseFile(const QString &path) { files.push_back(path); }
    // Every text shown, in order, of any kind.
    QStringList shown;

    void tell(const QString &text) override { told << text; shown << text; }
    void error(const QString &text) override { errors << text; shown << text; }
    QStringList askedCaptions; // askWithCaption(), empty for ask()
    bool askWithCaption(const QString &caption, const QString &text, Buttons buttons, bool defaultYes) override
    {
        askedCaptions << caption;
        return answerQuestion(text, buttons, defaultYes);
    }
    bool ask(const QString &text, Buttons buttons, bool defaultYes) override
    {
        askedCaptions << QString();
        return answerQuestion(text, buttons, defaultYes);
    }
    bool answerQuestion(const QString &text, Buttons, bool)
    {
        asked << text;
        shown << text;
        if (answers.empty())
            throw std::logic_error("unexpected question: " + text.toStdString());
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    QString chooseOpenFile(const FileChoice &c) override { return nextFile(c); }
    QString chooseSaveFile(const FileChoice &c) override { return nextFile(c); }
    void progress(const QString &caption, int, int) override
    {
        if (progressCaptions.isEmpty() || progressCaptions.constLast() != caption)
            progressCaptions << caption;
    }
    void progressDone() override {}
    void beep() override { ++beeps; }

private:
    QString nextFile(const FileChoice &c)
    {
        fileChoices << c;
        if (files.empty())
            throw std::logic_error("unexpected file dialog: " + c.title.toStdString());
        QString f = files.front();
        files.pop_front();
        return f;
    }
};
