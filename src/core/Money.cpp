/*
 * Turns text, column values and computed amounts into whole cents, and writes cents back as text.
 * The two rounding rules are not interchangeable: rounded makes 2.3445 into 2.35, nearest makes it
 * 2.34. The text functions for computed amounts go through nearest first.
 */
#include "Money.h"

#include <cmath>

long double RoundToPlaces(int digit, long double x)
{
    // For digit -2, p is 0.01 and q counts cents: 2.3445 gives about 234.55, which rounds to 235
    // and scales back to 2.35. The 0.001 is added whatever the sign, so -2.3445 gives -2.34.
    const long double p = std::pow(10.0L, static_cast<long double>(digit));
    const long double q = (x + 0.001L) / p;
    return std::nearbyint(q) * p; // the default rounding mode rounds half to even
}

Money Money::rounded(long double x)
{
    return fromCents(std::llround(RoundToPlaces(-2, x) * 100.0L));
}

Money Money::nearest(long double x)
{
    // A hair's breadth for values such as 2.675 that binary floats hold just below the half.
    const long double scaled = x * 100.0L;
    return fromCents(std::llround(scaled + (scaled < 0 ? -1e-9L : 1e-9L)));
}

std::optional<Money> Money::parse(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    qint64 units = 0;
    int digits = 0;
    for (; i < t.size() && t[i].isDigit(); ++i, ++digits) {
        // Checked before the multiplication, so units ends at about 9e13 at most and the cents at
        // about 9e15, well inside qint64.
        if (units > 9'000'000'000'000'000LL / 1000)
            return std::nullopt;
        units = units * 10 + t[i].digitValue();
    }
    qint64 fraction = 0;
    int places = 0;
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))) {
        for (++i; i < t.size() && t[i].isDigit(); ++i, ++places) {
            if (places >= 2) {
                if (t[i] != QLatin1Char('0')) // "1.250" is still 1.25, "1.255" is not a cent value
                    return std::nullopt;
                continue;
            }
            fraction = fraction * 10 + t[i].digitValue();
        }
    }
    // Leftover text, or no digit on either side of the point, is refused; ".5" and "5." both pass.
    if (i != t.size() || (digits == 0 && places == 0))
        return std::nullopt;
    // The 3 of "12.3" means 30 cents.
    if (places == 1)
        fraction *= 10;
    const qint64 cents = units * 100 + fraction;
    return fromCents(negative ? -cents : cents);
}

Money Money::fromVariant(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return Money();
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        if (auto m = parse(value.toString()))
            return *m;
    }
    return fromCents(std::llround(value.toDouble() * 100.0));
}

QString Money::toString() const
{
    // The sign is written apart from the digits because -5 / 100 is 0 and would lose it; -5 cents
    // gives "-0.05".
    const qint64 a = m_cents < 0 ? -m_cents : m_cents;
    return QStringLiteral("%1%2.%3")
        .arg(m_cents < 0 ? QStringLiteral("-") : QString())
        .arg(a / 100)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

QString CurrencyText(Money amount)
{
    const qint64 c = amount.cents();
    QString units = QString::number((c < 0 ? -c : c) / 100);
    // Working from the right keeps the remaining positions valid: 1234567 becomes 1234,567 and
    // then 1,234,567.
    for (qsizetype i = units.size() - 3; i > 0; i -= 3)
        units.insert(i, QLatin1Char(','));
    return QStringLiteral("%1R %2.%3")
        .arg(c < 0 ? QStringLiteral("-") : QString(), units)
        .arg((c < 0 ? -c : c) % 100, 2, 10, QLatin1Char('0'));
}

QString CurrencyText(long double amount)
{
    return CurrencyText(Money::nearest(amount));
}

QString TwoDecimals(long double amount)
{
    return Money::nearest(amount).toString();
}
