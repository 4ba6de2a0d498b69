#pragma once
// The progress window of long runs: the run's caption as its title, a bar up
// to the number of rows to go through, and the text "3 / 120". It has no cancel
// button, stands centred on the screen and keeps the other windows of the
// program from taking input while the run goes on.

#include <QDialog>

class QLabel;
class QProgressBar;

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget *parent = nullptr);

    // Shows the window with its caption, its maximum and the position 0.
    void start(const QString &caption, int maximum);
    // The rows done: the bar and "done / maximum"; pending window events are let through.
    void setPosition(int done);
    // Closes the window.
    void finish();

    QProgressBar *ProgressBar = nullptr;
    QLabel *ProgressText = nullptr;

protected:
    void reject() override {} // Escape does not stop a run
};
