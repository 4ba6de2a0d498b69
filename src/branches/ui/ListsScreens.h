#pragma once
// Attaches the lists window to the main window's launcher "Various Lists or Runs".

#include "branches/ui/ListsMnu.h"

#include <QHash>

class Prompt;
class TDataForm2;
class TMainForm;

// The screens and runs other subsystems lend the lists window, by button caption.
using ListsMenuLinks = QHash<QString, TListsMenu::Opener>;

// The launcher opens a fresh lists window modally (the main window has already
// admitted the user).
void AttachListsMenu(TMainForm &mainForm, TDataForm2 &dm, Prompt &prompt, ListsMenuLinks links);
