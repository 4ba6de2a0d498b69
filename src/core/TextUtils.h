#pragma once
#include <QString>

// The text without blanks, carriage returns and line feeds.
QString StripBlanks(const QString &text);
