/*
 * Decides whether a sale may be closed and which colour its lines get. Dataset rows are first
 * copied into SaleLine values, and the checks work on those and on a stock map handed to them,
 * without a database. The closing checks and the colouring share BelowMinimumPrice and overStock,
 * so a change to either rule shows in both. An empty Refusable means the check passed.
 */
#include "SaleChecks.h"

#include "DocumentCodes.h"
#include "SaleRules.h"

#include "core/Dataset.h"

namespace {

const QString kBelowMinimum = QStringLiteral("One Item is below Minimum Sales Price Fix Item!");
const QString kOverStock = QStringLiteral("Trying to sell a zero Qty Stock Item!");

// An item missing from the map counts as not over stock. With 2 on hand a quantity of 2.00 passes
// and 2.01 does not.
bool overStock(const SaleLine &line, const StockOnHand &onHand)
{
    const auto stock = onHand.constFind(line.stockNo);
    return stock != onHand.constEnd() && line.qty > Money::units(*stock);
}

} // namespace

SaleLine SaleLineAt(const Dataset &lines, int row)
{
    const auto money = [&](const char *field) {
        return Money::fromVariant(lines.value(row, lines.fieldIndex(QString::fromLatin1(field))));
    };
    // The values must follow the field order of SaleLine: three of them are Money, so a swap would
    // still compile.
    return {lines.value(row, lines.fieldIndex(QStringLiteral("StockNo"))).toLongLong(), money("Qty"), money("Price"),
            money("CostPrice")};
}

QList<SaleLine> SaleLinesOf(const Dataset &lines)
{
    QList<SaleLine> out;
    if (!lines.isActive())
        return out;
    for (int r = 0; r < lines.recordCount(); ++r)
        out << SaleLineAt(lines, r);
    return out;
}

Refusable<> CheckMinimumPrices(const QList<SaleLine> &lines, int minimumMarkup)
{
    if (minimumMarkup == 0)
        return {};
    for (const SaleLine &l : lines)
        if (BelowMinimumPrice(l.price, l.costPrice, minimumMarkup))
            return Refusal{kBelowMinimum};
    return {};
}

Refusable<> CheckStockOnHand(const QList<SaleLine> &lines, const StockOnHand &onHand, bool lifted)
{
    if (lifted)
        return {};
    for (const SaleLine &l : lines)
        if (overStock(l, onHand))
            return Refusal{kOverStock};
    return {};
}

QStringList CloseCheckRefusals(const QList<SaleLine> &lines, int minimumMarkup, bool disallowNegativeQty,
                               const StockOnHand &onHand, bool stockCheckLifted)
{
    QStringList refusals;
    // A refused price does not skip the stock check, so the list can hold two texts, the price
    // first.
    if (const Refusable<> prices = CheckMinimumPrices(lines, minimumMarkup); !prices)
        refusals << prices.refusal();
    if (disallowNegativeQty)
        if (const Refusable<> stock = CheckStockOnHand(lines, onHand, stockCheckLifted); !stock)
            refusals << stock.refusal();
    return refusals;
}

Refusable<> CheckTenderTaken(const QString &payCode)
{
    if (payCode.isEmpty())
        return Refusal{QStringLiteral("No Ammount Added press \"ENTER\" on payment!")};
    return {};
}

Refusable<> CheckEnoughMoney(Money saleTotal, Money firstTender, Money secondTender, const QString &storedInvoiceType,
                             bool cashSale)
{
    if (cashSale && storedInvoiceType != PayCode::LayBuy && MoneyNotEnough(saleTotal, firstTender, secondTender))
        return Refusal{QStringLiteral("Money is not enough!")};
    return {};
}

LineColour SaleLineColour(const SaleLine &line, int minimumMarkup, bool disallowNegativeQty, const StockOnHand &onHand)
{
    // Returning here first is what makes this colour win over the price colour. There is no lifted
    // flag, so a line stays marked even when CheckStockOnHand was told to let it through.
    if (disallowNegativeQty && overStock(line, onHand))
        return LineColour::OverStockOnHand;
    if (minimumMarkup != 0 && BelowMinimumPrice(line.price, line.costPrice, minimumMarkup))
        return LineColour::BelowMinimumPrice;
    return LineColour::Plain;
}
