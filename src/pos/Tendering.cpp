/*
 * Works out the amounts taken and the pay code as the cashier moves between the four tender edits.
 * Entering an edit clears the pay code, Enter parses the typed text and sets code and amounts, and
 * leaving compares the code with the edit's own to decide whether the text is dropped. Page Down
 * puts the split code in PayCode, and that one value switches entering, leaving and Enter to their
 * split behaviour.
 */
#include "Tendering.h"

#include "DocumentCodes.h"

const QString &TenderTexts::of(Tender tender) const
{
    switch (tender) {
    case Tender::Cash: return cash;
    case Tender::CreditCard: return creditCard;
    case Tender::Cheques: return cheques;
    case Tender::Other: break;
    }
    return other;
}

Refusable<Money> ParseTender(const QString &text)
{
    const std::optional<Money> m = Money::parse(text);
    if (!m || *m < Money())
        return Refusal{QStringLiteral("'%1' is not a valid amount").arg(text)};
    return *m;
}

void SaleTendering::reset()
{
    FirstTender = SecondTender = Money();
    PayCode.clear();
}

bool SaleTendering::splitting() const
{
    return PayCode == PayCode::Double;
}

SaleTendering::Entry SaleTendering::enter(Tender tender, bool documentClosed, bool cashSale, Money saleTotal)
{
    // Only cash gets past this while splitting; it then clears the pay code, which ends the split,
    // and zeroes both amounts.
    if (tender != Tender::Cash && splitting())
        return {};
    Entry e;
    e.acts = true;
    if (!documentClosed && cashSale)
        e.fill = saleTotal;
    PayCode.clear();
    if (tender == Tender::Cash)
        FirstTender = SecondTender = Money();
    return e;
}

bool SaleTendering::leave(Tender tender, const QString &text, bool documentClosed, const QString &otherDescr)
{
    if (documentClosed)
        return false;
    // enter cleared PayCode, so it matches here once take has accepted an amount for this edit.
    if (PayCode != SinglePayCode(tender, otherDescr) && !splitting())
        return true;
    if (tender == Tender::Cash && splitting()) {
        const std::optional<Money> v = Money::parse(text);
        if (v && *v != Money())
            FirstTender = *v;
    }
    return false;
}

void SaleTendering::pageDown()
{
    PayCode = PayCode::Double;
}

Refusable<> SaleTendering::take(Tender tender, const TenderTexts &texts, const QString &otherDescr)
{
    if (!splitting()) {
        const Refusable<Money> amount = ParseTender(texts.of(tender));
        if (!amount)
            return Refusal{amount.refusal()};
        FirstTender = *amount;
        SecondTender = Money();
        PayCode = SinglePayCode(tender, otherDescr);
        return {};
    }
    // All four texts are parsed before a member changes, so one bad text refuses the lot and
    // leaves the state alone.
    Money amounts[4];
    const Tender order[] = {Tender::Cash, Tender::CreditCard, Tender::Cheques, Tender::Other};
    for (int i = 0; i < 4; ++i) {
        const Refusable<Money> a = ParseTender(texts.of(order[i]));
        if (!a)
            return Refusal{a.refusal()};
        amounts[i] = *a;
    }
    const SplitPair pair = FindSplitPair(amounts[0], amounts[1], amounts[2], amounts[3]);
    // Finding no pair is not a refusal: the split stays on and both amounts keep their values.
    if (pair.found) {
        PayCode = pair.payCode;
        FirstTender = pair.first;
        SecondTender = pair.second;
    }
    return {};
}

QString SaleTendering::changeText(Money saleTotal, bool cashSale) const
{
    const Money tendered = FirstTender + SecondTender;
    // A debtor sale of 100.00 gives no text for 100.00 tendered and 20.00 change for 120.00; a
    // cash sale gets the text even when the change is zero.
    if (!cashSale && saleTotal >= tendered)
        return QString();
    return changeText(tendered - saleTotal);
}

QString SaleTendering::changeText(Money change)
{
    return QStringLiteral("Change ") + CurrencyText(change);
}
