/*
 * Converts between calendar dates, whole-number codes and display text. One format string shared
 * by the whole process steers both DateToCode and CodeToText, so their results depend on the
 * format in force at the call. CodeToDate and IsValidDayMonthYear work on numbers alone and ignore
 * it.
 */
#include "DateCodes.h"

#include "Errors.h"

namespace {

QString &shortDateFormat()
{
    static QString format = QStringLiteral("yyyy/MM/dd");
    return format;
}

const QString kDayMonthYear = QStringLiteral("dd/MM/yyyy");
const QString kDayMonthShortYear = QStringLiteral("dd/MM/yy");

// Text to whole number as the platform converts it: a text that is not a number fails.
int toInt(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok)
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

// 1-based slice of characters, as the original slices its date texts.
QString chars(const QString &s, int from, int to)
{
    // Both ends are included: characters 5 to 6 of "20250120" are mid(4, 2), "01".
    return s.mid(from - 1, to - from + 1);
}

} // namespace

QString ShortDateFormat()
{
    return shortDateFormat();
}

void SetShortDateFormat(const QString &format)
{
    shortDateFormat() = format;
}

int DateToCode(const QDate &date)
{
    const QString fmt = shortDateFormat();
    const QString text = date.toString(fmt);
    QString year, month, day;
    if (fmt == kDayMonthYear) {
        day = chars(text, 1, 2);
        month = chars(text, 4, 5);
        year = chars(text, 7, 10);
    } else if (fmt == kDayMonthShortYear) {
        day = chars(text, 1, 2);
        month = chars(text, 4, 5);
        year = QStringLiteral("20") + chars(text, 7, 8);
    } else {
        // Any other format is sliced as yyyy/MM/dd; the separators are skipped unread, so
        // yyyy-MM-dd works too.
        year = chars(text, 1, 4);
        month = chars(text, 6, 7);
        day = chars(text, 9, 10);
    }
    // The parts are joined as text, "2025" + "01" + "20", not added. With yyyy/MM/dd an invalid
    // date formats to an empty text, which toInt refuses.
    return toInt(year + month + day);
}

int DateToCode(const QDateTime &dateTime)
{
    return DateToCode(dateTime.date());
}

int TodayCode()
{
    return DateToCode(QDate::currentDate());
}

QString CodeToText(qint64 code)
{
    if (code == 0)
        return QString();
    const QString digits = QString::number(code);
    if (digits.size() < 8) // some slice would be short: not a date code
        throw ConversionError(QStringLiteral("'%1' is not a valid date code").arg(digits));
    const QString year = chars(digits, 1, 4);
    const QString month = chars(digits, 5, 6);
    const QString day = chars(digits, 7, 8);
    // Eight digits alone do not make a date: 20250230 passes the length test and gives an empty
    // text here.
    if (!IsValidDayMonthYear(toInt(year), toInt(month), toInt(day)))
        return QString();
    const QString fmt = shortDateFormat();
    if (fmt == kDayMonthYear)
        return day + QLatin1Char('/') + month + QLatin1Char('/') + year;
    if (fmt == kDayMonthShortYear)
        return day + QLatin1Char('/') + month + QLatin1Char('/') + year.mid(2);
    return year + QLatin1Char('/') + month + QLatin1Char('/') + day;
}

QDate CodeToDate(qint64 code)
{
    // The upper bound also keeps the year to four digits and the casts below within int. 20250120
    // splits into 2025, 202501 % 100 = 1 and 20.
    if (code <= 0 || code > 99991231)
        return QDate();
    const int y = static_cast<int>(code / 10000);
    const int m = static_cast<int>(code / 100 % 100);
    const int d = static_cast<int>(code % 100);
    return IsValidDayMonthYear(y, m, d) ? QDate(y, m, d) : QDate();
}

bool IsValidDayMonthYear(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    // The first of a month always exists once the ranges above hold, so it can be asked for the
    // month's length: 29 for February 2024.
    return day <= QDate(year, month, 1).daysInMonth();
}
