/*
 * Shows how far a long run on the same thread has come. The caller uses start, then setPosition as
 * rows are done, then finish; the first two process events themselves, since the event loop is not
 * otherwise reached during the run.
 */
#include "ProgressFrm.h"
#include "core/ui/Named.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

// With the customize hint only the title bar is asked for, so there is no close button.
TProgressForm::TProgressForm(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("JvProgressDialog1"));
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    ProgressBar = named(new QProgressBar(this), QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    ProgressText = named(new QLabel(this), QStringLiteral("ProgressText"));
    ProgressText->setAlignment(Qt::AlignCenter);
    layout->addWidget(ProgressBar);
    layout->addWidget(ProgressText);
    resize(360, 90);
}

void TProgressForm::start(const QString &caption, int maximum)
{
    setWindowTitle(caption);
    ProgressBar->setRange(0, std::max(maximum, 0));
    setPosition(0);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    QCoreApplication::processEvents();
}

void TProgressForm::setPosition(int done)
{
    // QProgressBar ignores values above its maximum, so the bar is capped while the text is not:
    // 121 of 120 shows a full bar and "121 / 120".
    ProgressBar->setValue(std::min(done, ProgressBar->maximum()));
    ProgressText->setText(QStringLiteral("%1 / %2").arg(done).arg(ProgressBar->maximum()));
    QCoreApplication::processEvents();
}

void TProgressForm::finish()
{
    hide();
}
