#pragma once
// Dates are stored as whole numbers yyyymmdd (0 = no date). The text forms follow
// the process's short date format, which the point of sale sets to "yyyy/MM/dd"
// at start; "dd/MM/yyyy" and "dd/MM/yy" are understood as well.

#include <QDate>
#include <QString>

QString ShortDateFormat();
void SetShortDateFormat(const QString &format);

// The code of the date's day. Raises ConversionError when the formatted text
// cannot be sliced into numbers (a short date format of another shape).
int DateToCode(const QDate &date);
int DateToCode(const QDateTime &dateTime);
// Today's code from the workstation's clock (never the server's).
int TodayCode();

// Display text of a code; empty for 0 and for a code that is no real date.
// Raises ConversionError when the code has fewer than eight digits.
QString CodeToText(qint64 code);
// The date of a code, or an invalid date for 0 and for a code that is no date.
QDate CodeToDate(qint64 code);

bool IsValidDayMonthYear(int year, int month, int day);
