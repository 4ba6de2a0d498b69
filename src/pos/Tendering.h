#pragma once
// The tender edits of the sale screen as rules: what entering, leaving, Page Down
// and Enter in one of the four edits (cash, credit card, cheques, other) do to the
// amounts taken (FirstTender, SecondTender) and the pay code being built (PayCode).
// The window shows the results; entering and leaving here mean the cashier moved
// into or out of the edit, never a message box opening or closing over it.

#include "SaleRules.h"

#include "core/Money.h"
#include "core/Refusal.h"

#include <QString>

#include <optional>

// The texts of the four edits, as typed.
struct TenderTexts {
    QString cash;
    QString creditCard;
    QString cheques;
    QString other;
    const QString &of(Tender tender) const;
};

// An amount typed into a tender edit: 0.00 or more. Refused with the reason.
Refusable<Money> ParseTender(const QString &text);

class SaleTendering {
public:
    // --- the screen's state ---------------------------------------------------
    Money FirstTender;
    Money SecondTender;
    QString PayCode; // empty while nothing was tendered; "Double" while splitting

    // A new sale, or the window opening.
    void reset();
    bool splitting() const;

    // Entering an edit. acts: false when entering changes nothing (a second tender
    // edit while splitting). fill: the amount the edit is filled with (the sale's
    // total, for a cash sale that is not closed).
    struct Entry {
        bool acts = false;
        std::optional<Money> fill;
    };
    Entry enter(Tender tender, bool documentClosed, bool cashSale, Money saleTotal);

    // Leaving an edit holding that text: true when the edit goes back to "0.00"
    // (an amount neither taken by Enter nor part of a split).
    bool leave(Tender tender, const QString &text, bool documentClosed, const QString &otherDescr);

    // Page Down in an edit: split mode.
    void pageDown();

    // Enter in an edit: the amount is taken (or, splitting, the first pair of edits
    // that both hold an amount above 0). Refused, taking nothing, when an edit
    // involved does not hold an amount.
    Refusable<> take(Tender tender, const TenderTexts &texts, const QString &otherDescr);

    // "Change " and the change on the display after closing; empty for a debtor sale
    // that was not overpaid.
    QString changeText(Money saleTotal, bool cashSale) const;
    // "Change " and FirstTender - total, shown when a single tender is taken.
    static QString changeText(Money change);
};
