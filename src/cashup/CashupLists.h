#pragma once
// The cash-up lists: the stored cash-ups of a day and user or of a period with
// their twelve totals, and the per-user report of shorts and overs.

#include "core/Money.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

struct CashupListRow {
    qlonglong nr = 0;
    int date = 0;
    QString user;
    QString timeStamp;
    // cash, credit card, cheques, other
    std::array<Money, 4> real;
    std::array<Money, 4> counted;
    Money diff(int kind) const { return real[size_t(kind)] - counted[size_t(kind)]; }
};

struct CashupList {
    QString title;
    std::vector<CashupListRow> rows;
    // The summary: the four system totals, the four counted, the four differences.
    std::array<Money, 12> totals() const;
};

CashupList DailyCashupList(const QSqlDatabase &db, const QString &user, int dateCode);
CashupList PeriodCashupList(const QSqlDatabase &db, int fromCode, int toCode);

// The lines of "Shorts and Overs" for the cash-ups of a period, per user, with
// each user's total line. todayText: today in the short date format.
QStringList PerUserCashupReport(const QSqlDatabase &db, int fromCode, int toCode, const QString &todayText);
