/*
 * Registers a launcher that builds a new lists window at each use, gives it the lent openers and
 * runs it modally.
 */
#include "ListsScreens.h"

#include "core/ui/MainFrm.h"

void AttachListsMenu(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, ListsMenuLinks links)
{
    // links is copied into the lambda, which is called after this function has returned; the other
    // objects must outlive it.
    mainForm.setOpener(QStringLiteral("Various Lists or Runs"), [&mainForm, &dm, &prompt, links](const QString &) {
        TListsMenu menu(dm, prompt, &mainForm);
        for (auto it = links.constBegin(); it != links.constEnd(); ++it)
            menu.setOpener(it.key(), it.value());
        menu.exec();
    });
}
