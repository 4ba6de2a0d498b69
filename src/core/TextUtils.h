#pragma once
#include <QString>

// The text without blanks, carriage returns and line feeds.
QString StripBlanks(const QString &text);

// A number in its shortest general form, as lists and settings write numbers:
// "10.5", "100", "0.25" (at most 15 significant digits).
QString FloatText(double value);

// A value as a quoted CSV field: in double quotes, quotes inside it doubled.
QString CsvQuoted(const QString &value);
