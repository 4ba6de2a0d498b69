/*
 * Runs the lists window, whose buttons and menu items are all found by their caption. Other
 * subsystems lend openers through setOpener, and a button is enabled once it has one. A click goes
 * through ButtonClick, which checks the rights where needed and then runs the opener with this
 * window as parent. On each show, FormShow enables the buttons afresh and then switches off those
 * whose settings are not filled in.
 */
#include "ListsMnu.h"
#include "core/ui/Named.h"

#include "branches/ListRuns.h"
#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"

#include <QAction>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
const QString kScreen = QStringLiteral("Lists");
// Must stand above kLeftButtons, which copies it: constants of one source file are set up in the
// order they are written.
const QString kAgingRun = QStringLiteral("Aging Run");
// These runs test the rights themselves.
const QStringList kOwnRights{QStringLiteral("Stock from Ledmoor"), QStringLiteral("Stock from HQ"),
                             QStringLiteral("Send Transactions to HQ")};
} // namespace

const QStringList TListsMenu::kLeftButtons{QStringLiteral("Stock Reports"), QStringLiteral("Invoice Lists"),
                                           QStringLiteral("Cash Up / End of Shift"), QStringLiteral("Cashup Lists"), kAgingRun};
const QStringList TListsMenu::kRightButtons{QStringLiteral("Stock from Ledmoor"), QStringLiteral("Stock from HQ"),
                                            QStringLiteral("Send Transactions to HQ")};

TListsMenu::TListsMenu(TDataForm2 &dm, Prompt &prompt, QWidget *parent) : QDialog(parent), m_dm(dm), m_prompt(prompt)
{
    setObjectName(QStringLiteral("ListsMenu"));
    setWindowTitle(QStringLiteral("To do Menu"));
    auto *layout = new QVBoxLayout(this);
    MainMenu1 = named(new QMenuBar(this), QStringLiteral("MainMenu1"));
    ExtraRuns1 = MainMenu1->addMenu(QStringLiteral("Extra Runs"));
    ExtraRuns1->setObjectName(QStringLiteral("ExtraRuns1"));
    OneTimeFixes1 = MainMenu1->addMenu(QStringLiteral("One Time Fixes"));
    OneTimeFixes1->setObjectName(QStringLiteral("OneTimeFixes1"));
    // A separator goes in before index 4, the fifth item; the -1 below matches no index, so that
    // menu gets none.
    addMenuItems(ExtraRuns1, kExtraRuns, 4);
    addMenuItems(OneTimeFixes1, kOneTimeFixes, -1);
    layout->setMenuBar(MainMenu1);

    auto *grid = new QGridLayout;
    // The caption is the button's text, object name and key in m_buttons. The click handler takes
    // its own copy, since the parameter is gone when the click comes.
    const auto add = [&](const QString &caption, int row, int column) {
        auto *b = named(new QPushButton(caption, this), caption);
        b->setMinimumWidth(200);
        connect(b, &QPushButton::clicked, this, [this, caption] { ButtonClick(caption); });
        grid->addWidget(b, row, column);
        m_buttons.insert(caption, b);
    };
    for (int i = 0; i < kLeftButtons.size(); ++i)
        add(kLeftButtons[i], i, 0);
    for (int i = 0; i < kRightButtons.size(); ++i)
        add(kRightButtons[i], i, 1);
    CloseButton = named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("CloseButton"));
    // The right column fills rows 0 to 2, so Close lands in row 3 below them.
    grid->addWidget(CloseButton, kRightButtons.size(), 1);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addLayout(grid);
    enableButtons();
}

// Setting a caption again replaces its opener. A caption may belong to a button, a menu item or
// neither; in the last case the opener is just stored.
void TListsMenu::setOpener(const QString &caption, Opener opener)
{
    m_openers.insert(caption, std::move(opener));
    if (QAction *item = m_items.value(caption))
        item->setEnabled(true);
    enableButtons();
}

void TListsMenu::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

// Looks at the openers alone; the settings are checked in FormShow.
void TListsMenu::enableButtons()
{
    for (auto it = m_buttons.constBegin(); it != m_buttons.constEnd(); ++it)
        it.value()->setEnabled(it.key() == kAgingRun || m_openers.value(it.key()));
}

void TListsMenu::FormShow()
{
    // Must come before the checks below, as it would switch their buttons on again.
    enableButtons();
    const IniFile &ini = m_dm.settings();
    // A path that is not an existing folder, or is not set, keeps the ledger button off.
    if (!QFileInfo(ini.readString(Keys::LMPath)).isDir())
        m_buttons.value(QStringLiteral("Stock from Ledmoor"))->setEnabled(false);
    if (ini.readString(Keys::HQAddress).isEmpty()) {
        m_buttons.value(QStringLiteral("Stock from HQ"))->setEnabled(false);
        m_buttons.value(QStringLiteral("Send Transactions to HQ"))->setEnabled(false);
    }
}

void TListsMenu::ButtonClick(const QString &caption)
{
    // The captions in kOwnRights skip this test, as their runs make it themselves.
    if (!kOwnRights.contains(caption) && !m_dm.Admit(kScreen, caption, m_prompt))
        return;
    // The ageing run has no opener, so it branches off before the lookup.
    if (caption == kAgingRun) {
        AgingRunClick();
        return;
    }
    const Opener opener = m_openers.value(caption);
    if (!opener)
        return;
    RunOrShowError(m_prompt, [&] {
        opener(this);
    });
}

void TListsMenu::AgingRunClick()
{
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to Age all the Lay Buys!")))
        return;
    RunOrShowError(m_prompt, [&] {
        AgeLayBuys(m_dm.database(), m_prompt);
    });
}
