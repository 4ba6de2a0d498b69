#pragma once
// Errors no handler caught, written where an administrator finds them: standard
// error and the system log. Only the error's own text and where it surfaced are
// written (a server's error text names no password); nothing of the session.

#include <QString>

// context: where it surfaced ("event loop", "start"); text: the error's text.
void LogError(const QString &context, const QString &text);
