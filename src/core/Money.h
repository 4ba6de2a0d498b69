#pragma once
// Exact two-decimal values (money and quantities of DECIMAL(10,2) / DECIMAL(8,2)
// columns) kept as whole cents, and the rounding rule of computed amounts.

#include <QString>
#include <QVariant>

#include <compare>
#include <optional>

// Rounds x to a multiple of 10^digit (digit -2 gives cents): 0.001 is added to x,
// the quotient is taken in extended precision and rounded half to even. So at two
// places a value rounds up from 0.004 above a cent: 2.3449 gives 2.35.
long double RoundToPlaces(int digit, long double x);

class Money {
public:
    constexpr Money() = default;
    static constexpr Money fromCents(qint64 cents) { Money m; m.m_cents = cents; return m; }
    // Whole units: Money::units(10) is 10.00.
    static constexpr Money units(qint64 u) { return fromCents(u * 100); }
    // A computed amount brought to cents by RoundToPlaces(-2, x).
    static Money rounded(long double x);
    // The nearest cent, halves away from zero: how an amount is shown "in currency".
    static Money nearest(long double x);
    // Decimal text as the database or a person writes it ("12.3", "-0.05", "7").
    // More than two decimals, letters or an empty text give nothing.
    static std::optional<Money> parse(const QString &text);
    // A column value: a decimal string (high precision), a number, or null (0.00).
    static Money fromVariant(const QVariant &value);

    constexpr qint64 cents() const { return m_cents; }
    long double toLongDouble() const { return static_cast<long double>(m_cents) / 100.0L; }
    double toDouble() const { return static_cast<double>(m_cents) / 100.0; }
    // "1234.50": the form the database takes for a DECIMAL value.
    QString toString() const;
    // The exact product of two two-decimal values (four decimals), for rounding.
    long double times(Money other) const
    {
        return static_cast<long double>(m_cents) * static_cast<long double>(other.m_cents) / 10000.0L;
    }

    constexpr Money operator+(Money o) const { return fromCents(m_cents + o.m_cents); }
    constexpr Money operator-(Money o) const { return fromCents(m_cents - o.m_cents); }
    constexpr Money operator-() const { return fromCents(-m_cents); }
    Money &operator+=(Money o) { m_cents += o.m_cents; return *this; }
    Money &operator-=(Money o) { m_cents -= o.m_cents; return *this; }
    constexpr auto operator<=>(const Money &) const = default;

private:
    qint64 m_cents = 0;
};

// An amount in the system's currency format, the one form every screen and printout
// shows money "in currency": "R 1,234.50", "-R 0.05".
QString CurrencyText(Money amount);
// A computed amount, shown to the nearest cent.
QString CurrencyText(long double amount);
// A computed amount as a plain number to the nearest cent: "1234.50".
QString TwoDecimals(long double amount);

// VAT is fixed at 14 %: prices are kept VAT-inclusive and every document in the
// shop's books, old and new, was written at this rate; there is no dated table
// of rates to work out another one from.
inline constexpr int kVatPercent = 14;
