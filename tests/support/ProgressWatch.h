#pragma once
// What the program's progress window shows while a test drives a window: each
// caption in turn with the last position it reached ("Processing!!:2 / 2").
//
//   ProgressWatch watch;                // samples from now on, between events
//   QTest::mouseClick(button, Qt::LeftButton);
//   EXPECT_EQ(watch.shown, QStringList{"Processing!!:2 / 2"});

#include "core/ui/ProgressFrm.h"

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QTimer>

class ProgressWatch {
public:
    QStringList shown;

    ProgressWatch()
    {
        m_sampler.setInterval(0);
        QObject::connect(&m_sampler, &QTimer::timeout, [this] { sample(); });
        m_sampler.start();
    }

private:
    void sample()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TProgressForm *>(w); p && p->isVisible()) {
                const QString caption = p->windowTitle() + QLatin1Char(':');
                const QString seen = caption + p->ProgressText->text();
                if (!shown.isEmpty() && shown.constLast().startsWith(caption))
                    shown.last() = seen;
                else
                    shown << seen;
            }
    }
    QTimer m_sampler;
};
