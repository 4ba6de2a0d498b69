#pragma once
#include <QString>

// The text without blanks, carriage returns and line feeds.
QString StripBlanks(const QString &text);

// A number in its shortest general form, as lists and settings write numbers:
// "10.5", "100", "0.25" (at most 15 significant digits).
QString FloatText(double value);

// A value as a quoted CSV field: in double quotes, quotes inside it doubled.
QString CsvQuoted(const QString &value);

// Control characters: the C0 controls (below 0x20, tab, line feed and carriage
// return among them), DEL and the C1 controls (0x80 to 0x9F), the line and
// paragraph separators. A receipt printer, a display or a scanner's keystrokes
// can take them as commands.
bool IsControlCharacter(QChar c);
// Where the text's first control character is, or -1.
qsizetype FirstControlCharacter(const QString &text);
// A character's code as "0x1B" (at least two hexadecimal digits).
QString CharacterCode(QChar c);

// A text as it may go to a device (receipt printer, customer display, label): a
// control character that breaks a line or spaces (tab, line feed, carriage
// return, ...) becomes a blank, any other one "?", so no stored text can send a
// device a command or break the lines around it.
QString DeviceText(const QString &text);
