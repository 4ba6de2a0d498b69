#pragma once
// The lists window ("To do Menu"): the list and cash-up screens, the exchanges
// with the head office and the ledger, the ageing of lay-buys, and the menus
// of checks and repair runs.

#include <QDialog>
#include <QHash>

#include <functional>

class Prompt;
class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class TDataForm2;

class TListsMenu : public QDialog {
    Q_OBJECT
public:
    // Left column, then right column, top to bottom.
    static const QStringList kLeftButtons;
    static const QStringList kRightButtons;
    // The menus' items in their order; "Extra Runs" breaks its column before the fifth.
    static const QStringList kExtraRuns;
    static const QStringList kOneTimeFixes;

    TListsMenu(TDataForm2 &dm, Prompt &prompt, QWidget *parent = nullptr);

    // What a button opens or runs (parent: this window). A button without one
    // stays disabled; "Aging Run" is the window's own. Menu items run through the
    // rights and the question first; those that reach the head office or the
    // ledger run what is set here (disabled without it), the others are the
    // window's own.
    using Opener = std::function<void(QWidget *parent)>;
    void setOpener(const QString &caption, Opener opener);

    QPushButton *button(const QString &caption) const { return m_buttons.value(caption); }
    QAction *menuItem(const QString &caption) const { return m_items.value(caption); }
    QMenuBar *MainMenu1 = nullptr;
    QMenu *ExtraRuns1 = nullptr;
    QMenu *OneTimeFixes1 = nullptr;
    QPushButton *CloseButton = nullptr;

public Q_SLOTS:
    void FormShow();
    void ButtonClick(const QString &caption);
    void AgingRunClick();
    void MenuItemClick(const QString &caption);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void enableButtons();
    void addMenuItems(QMenu *menu, const QStringList &captions, int columnBreakBefore);
    void runMenuItem(const QString &caption);

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    QHash<QString, QPushButton *> m_buttons;
    QHash<QString, Opener> m_openers;
    QHash<QString, QAction *> m_items;
};

// The screens and runs other subsystems lend the lists window, by button caption.
using ListsMenuLinks = QHash<QString, TListsMenu::Opener>;
