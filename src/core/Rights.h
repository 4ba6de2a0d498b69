#pragma once
// Which rights level each guarded action needs, and the one rule that admits a
// user: somebody is logged in (on the main window) and the logged-in user's level
// is at least the action's minimum. Otherwise the action's own message is shown.

#include <QString>

class Prompt;

// The two spellings of the refusal; each action keeps its own.
inline const QString kNoPermisionA = QStringLiteral("You don't have permision to go in here!");
inline const QString kNoPermissionB = QStringLiteral("You don't have permission to go in here!");

struct RightRule {
    const char *screen;
    const char *action;
    int minimum;
    bool spellingB; // false: message A, true: message B
};

// The rule of an action by its caption; raises MostrelError for an unknown one.
const RightRule &RuleFor(const QString &screen, const QString &action);
QString RefusalText(const RightRule &rule);

// True when admitted; otherwise tells the action's message. userRights is the
// logged-in user's level; the main window also requires somebody to be logged in.
bool Admit(bool loggedIn, int userRights, const QString &screen, const QString &action, Prompt &prompt);

// Every rule, for the launchers and for tests.
const RightRule *AllRightRules(int *count);
