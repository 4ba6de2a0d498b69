#pragma once
// The checks a sale must pass before it is closed, and the colours the sale
// screen gives its lines by the same rules: no line priced below cost x the
// minimum markup, no line selling more than the stock on hand (when negative
// stock is disallowed), enough money tendered for a cash sale, a pay code chosen.

#include "core/Money.h"
#include "core/Refusal.h"

#include <QHash>
#include <QList>
#include <QString>

class Dataset;

// What the checks read of a line.
struct SaleLine {
    qlonglong stockNo = 0;
    Money qty;
    Money price;
    Money costPrice;
};
// The lines of a line dataset, in their order.
QList<SaleLine> SaleLinesOf(const Dataset &lines);
SaleLine SaleLineAt(const Dataset &lines, int row);

// The stock on hand of the sale's items in whole units, by stock number (StockOnHandOfLines).
using StockOnHand = QHash<qlonglong, int>;

// "One Item is below Minimum Sales Price Fix Item!" at the first line priced below
// cost x the factor; a markup of 0 checks nothing.
Refusable<> CheckMinimumPrices(const QList<SaleLine> &lines, int minimumMarkup);
// "Trying to sell a zero Qty Stock Item!" at the first line whose quantity is above
// the stock on hand, unless the check is lifted (rights 5 or the supervisor's override).
Refusable<> CheckStockOnHand(const QList<SaleLine> &lines, const StockOnHand &onHand, bool lifted);
// Both checks above, both run: the texts of those that refuse, in order.
QStringList CloseCheckRefusals(const QList<SaleLine> &lines, int minimumMarkup, bool disallowNegativeQty,
                               const StockOnHand &onHand, bool stockCheckLifted);
// "No Ammount Added press \"ENTER\" on payment!" while nothing was tendered.
Refusable<> CheckTenderTaken(const QString &payCode);
// "Money is not enough!" for a cash sale paid short by 1.00 or more; a debtor sale
// and a lay-buy may be short by any amount.
Refusable<> CheckEnoughMoney(Money saleTotal, Money firstTender, Money secondTender, const QString &storedInvoiceType,
                             bool cashSale);

// The colour of a line of an open sale: red below the minimum price, green above
// the stock on hand (when negative stock is disallowed); green is checked last and wins.
enum class LineColour { Plain, BelowMinimumPrice, OverStockOnHand };
LineColour SaleLineColour(const SaleLine &line, int minimumMarkup, bool disallowNegativeQty, const StockOnHand &onHand);
