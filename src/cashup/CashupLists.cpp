/*
 * Reads stored cash-ups from cashup_db and turns them into titled lists or into the
 * comma-separated lines of a per-user report. The three public builders share one reader, Rows,
 * and differ in their filter and sort order and in what they do with the rows. Totals are added up
 * here from the fetched rows, not by the server.
 */
#include "cashup/CashupLists.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/TextUtils.h"

#include <QSqlQuery>

namespace {

// Rows reads these columns by position, so a change of order here must be made there too. The
// trailing space keeps the WHERE text apart from the table name.
const QString kColumns = QStringLiteral(
    "SELECT Nr, `Date`, `User`, `TimeStamp`, RealCashTotal, RealCreditCardTotal, RealChequesTotal, RealOtherTotal, "
    "CountCashTotal, CountCreditCardTotal, CountChequesTotal, CountOtherTotal FROM cashup_db ");

std::vector<CashupListRow> Rows(const QSqlDatabase &db, const QString &where, const QVariantList &values)
{
    QSqlQuery q = RunSql(db, kColumns + where, values);
    std::vector<CashupListRow> rows;
    while (q.next()) {
        CashupListRow r;
        r.nr = q.value(0).toLongLong();
        r.date = q.value(1).toInt();
        r.user = q.value(2).toString();
        r.timeStamp = q.value(3).toString();
        // System amounts sit in columns 4 to 7 and counted ones in 8 to 11, so k = 1 takes the
        // credit card pair from 5 and 9.
        for (int k = 0; k < 4; ++k) {
            r.real[size_t(k)] = Money::fromVariant(q.value(4 + k));
            r.counted[size_t(k)] = Money::fromVariant(q.value(8 + k));
        }
        rows.push_back(r);
    }
    return rows;
}

QString Amount(Money m)
{
    return FloatText(m.toDouble());
}

} // namespace

std::array<Money, 12> CashupList::totals() const
{
    std::array<Money, 12> t{};
    for (const CashupListRow &r : rows) {
        for (int k = 0; k < 4; ++k) {
            t[size_t(k)] += r.real[size_t(k)];
            t[size_t(4 + k)] += r.counted[size_t(k)];
            // Slots 8 to 11 hold system less counted: cash of 100.00 against 90.00 counted adds
            // 10.00 to slot 8.
            t[size_t(8 + k)] += r.diff(k);
        }
    }
    return t;
}

CashupList DailyCashupList(const QSqlDatabase &db, const QString &user, int dateCode)
{
    return {QStringLiteral("Daily Cash up for: %1 and for Date: %2").arg(user, CodeToText(dateCode)),
            Rows(db, QStringLiteral("WHERE `User` = ? AND `Date` = ? ORDER BY Nr"), {user, dateCode})};
}

CashupList PeriodCashupList(const QSqlDatabase &db, int fromCode, int toCode)
{
    return {QStringLiteral("Monthly Cash up from: %1 to: %2").arg(CodeToText(fromCode), CodeToText(toCode)),
            Rows(db, QStringLiteral("WHERE `Date` >= ? AND `Date` <= ? ORDER BY Nr"), {fromCode, toCode})};
}

QStringList PerUserCashupReport(const QSqlDatabase &db, int fromCode, int toCode, const QString &todayText)
{
    QStringList lines{QStringLiteral("\"Shorts and Overs\",,,") + CsvQuoted(todayText), QString(),
                      QStringLiteral("\"User\",\"Shift Date\",\"Total System Sales\",\"Cash Count\",\"Credit Card Count\","
                                     "\"Cheques Count\",\"Other Count\",\"Total Counted\",\"Cash (Short) / Over\"")};
    // system, cash, credit card, cheques, other, counted, system - counted
    std::array<Money, 7> sums{};
    const auto totalLine = [&] {
        QStringList f{QStringLiteral("\"Total\""), QString()};
        for (const Money m : sums)
            f << Amount(m);
        lines << f.join(QLatin1Char(','));
    };
    bool grouping = false;
    QString groupUser;
    for (const CashupListRow &r :
         Rows(db, QStringLiteral("WHERE `Date` >= ? AND `Date` <= ? ORDER BY `User`, `Date`, Nr"), {fromCode, toCode})) {
        // A total is due when the user changes, which works because the query sorts by user first.
        // The grouping flag keeps a total line from appearing before the first row.
        if (grouping && r.user != groupUser) {
            totalLine();
            lines << QString();
            sums = {};
        }
        grouping = true;
        groupUser = r.user;
        const Money system = r.real[0] + r.real[1] + r.real[2] + r.real[3];
        const Money counted = r.counted[0] + r.counted[1] + r.counted[2] + r.counted[3];
        const std::array<Money, 7> values{system, r.counted[0], r.counted[1], r.counted[2], r.counted[3], counted, system - counted};
        QStringList f{CsvQuoted(r.user), CsvQuoted(CodeToText(r.date))};
        for (size_t k = 0; k < values.size(); ++k) {
            f << Amount(values[k]);
            sums[k] += values[k];
        }
        lines << f.join(QLatin1Char(','));
    }
    // The last user has no following row to trigger the total. With no cash-ups in the period this
    // still adds a Total line of zeros.
    totalLine();
    return lines;
}
