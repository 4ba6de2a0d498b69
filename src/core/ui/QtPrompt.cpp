#include "QtPrompt.h"

#include "ProgressFrm.h"

#include <QProgressBar>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// After a box the cashier goes on where they were: the window that was active
// before it gets the focus back, should nothing else take it (a window manager
// may be slow to, and a till may run without one). A box that opens straight
// after another may find no window active yet: then the modal window in use, or
// else the prompt's own window, is the one to go back to.
class FocusReturn {
public:
    explicit FocusReturn(QWidget *owner) : m_window(QApplication::activeWindow())
    {
        if (!m_window)
            m_window = QApplication::activeModalWidget();
        if (!m_window && owner)
            m_window = owner->window();
    }
    ~FocusReturn()
    {
        if (m_window && m_window->isVisible() && !QApplication::activeWindow())
            m_window->activateWindow();
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

QtPrompt::QtPrompt(QWidget *parent) : m_parent(parent) {}

QtPrompt::~QtPrompt()
{
    delete m_progress;
}

void QtPrompt::tell(const QString &text)
{
    const FocusReturn back(m_parent);
    QMessageBox::information(m_parent, QCoreApplication::applicationName(), text);
}

void QtPrompt::error(const QString &text)
{
    const FocusReturn back(m_parent);
    QMessageBox::critical(m_parent, QCoreApplication::applicationName(), text);
}

bool QtPrompt::ask(const QString &text, Buttons buttons, bool defaultYes)
{
    return askWithCaption(QCoreApplication::applicationName(), text, buttons, defaultYes);
}

bool QtPrompt::askWithCaption(const QString &caption, const QString &text, Buttons buttons, bool defaultYes)
{
    const FocusReturn back(m_parent);
    const bool yesNo = buttons == Buttons::YesNo;
    const auto yes = yesNo ? QMessageBox::Yes : QMessageBox::Ok;
    const auto no = yesNo ? QMessageBox::No : QMessageBox::Cancel;
    return QMessageBox::question(m_parent, caption, text, yes | no, defaultYes ? yes : no) == yes;
}

namespace {
QFileDialog *makeDialog(QWidget *parent, const FileChoice &c, QFileDialog::AcceptMode mode)
{
    auto *d = new QFileDialog(parent, c.title, c.folder, c.filter);
    d->setAcceptMode(mode);
    d->setDefaultSuffix(c.defaultSuffix);
    if (!c.fileName.isEmpty())
        d->selectFile(c.fileName);
    if (!c.confirmOverwrite)
        d->setOption(QFileDialog::DontConfirmOverwrite);
    d->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    return d;
}

QString runDialog(QFileDialog *d)
{
    QString chosen;
    if (d->exec() == QDialog::Accepted && !d->selectedFiles().isEmpty())
        chosen = d->selectedFiles().constFirst();
    delete d;
    return chosen;
}
} // namespace

QString QtPrompt::chooseOpenFile(const FileChoice &choice)
{
    return runDialog(makeDialog(m_parent, choice, QFileDialog::AcceptOpen));
}

QString QtPrompt::chooseSaveFile(const FileChoice &choice)
{
    return runDialog(makeDialog(m_parent, choice, QFileDialog::AcceptSave));
}

// Every long run shows the same progress window: a new caption or maximum starts it afresh.
void QtPrompt::progress(const QString &caption, int done, int total)
{
    if (!m_progress)
        m_progress = new TProgressForm(m_parent);
    if (!m_progress->isVisible() || m_progress->windowTitle() != caption || m_progress->ProgressBar->maximum() != total)
        m_progress->start(caption, total);
    m_progress->setPosition(done);
}

void QtPrompt::progressDone()
{
    delete m_progress;
}

void QtPrompt::beep()
{
    QApplication::beep();
}
