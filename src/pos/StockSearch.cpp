/*
 * Lists, searches and marks the stock, and copies a stock item into a purchase line. A sort order
 * becomes the list's SQL, which ReloadStockSearch puts on the dataset; the two finds move that
 * dataset's cursor, and the copy reads the row the cursor is on. Open lay-buy quantities are read
 * once, when OpenLayBuyQuantities is built, and looked up by code afterwards, so later changes
 * need a new object.
 */
#include "StockSearch.h"

#include "DocumentCodes.h"

#include "core/DataFrm2.h"
#include "core/Database.h"
#include "core/Money.h"
#include "core/SortClause.h"
#include "core/Dataset.h"
#include "core/Errors.h"

#include <QSqlQuery>

namespace {

// Keeps the grid from following every step of a walk; it catches up at the end.
class ControlsOff {
public:
    explicit ControlsOff(Dataset &ds) : m_ds(ds) { m_ds.disableControls(); }
    // Runs on every way out of the walk, including the return on a hit and an exception.
    ~ControlsOff() { m_ds.enableControls(); }
    // A copy would enable the controls a second time for one disable.
    ControlsOff(const ControlsOff &) = delete;
    ControlsOff &operator=(const ControlsOff &) = delete;

private:
    Dataset &m_ds;
};


} // namespace

QString NextStockSearchOrder(const QString &currentOrder, const QString &column)
{
    return NextSortClause(currentOrder, column);
}

QString StockSearchSql(const QString &searchOrder)
{
    const QString orderBy = OrderByOf(searchOrder, StockSearchColumn::All);
    if (orderBy.isEmpty())
        throw MostrelError(QStringLiteral("Cannot order the stock list by \"%1\".").arg(searchOrder));
    return StockListStatement(orderBy);
}

void ReloadStockSearch(Dataset &stock, const QString &searchOrder)
{
    // Built before the dataset is touched, so an order that throws leaves the old list as it was.
    const QString sql = StockSearchSql(searchOrder);
    stock.setSql(sql);
    if (stock.isActive())
        stock.requery(); // stays on the item it was on
    else
        stock.open();
}

bool QuickFindStock(Dataset &stock, const QString &column, const QString &text)
{
    if (text.isEmpty() || !stock.isActive())
        return false;
    return stock.locate(column, text, Dataset::CaseInsensitive | Dataset::PartialKey);
}

bool ScanStock(Dataset &stock, const QString &column, const QString &text, bool fromFirst)
{
    if (!stock.isActive() || stock.isEmpty())
        return false;
    const int fi = stock.fieldIndex(column);
    if (fi < 0)
        throw MostrelError(QStringLiteral("%1: Field '%2' not found").arg(stock.objectName(), column));
    ControlsOff off(stock);
    // Without fromFirst the walk starts one row further on, so a repeated call moves to the next
    // hit instead of finding the same one.
    if (fromFirst)
        stock.first();
    else
        stock.next();
    while (!stock.eof()) {
        // A hit leaves the cursor on the found item. An empty text is contained in every value, so
        // it matches the first row looked at.
        if (stock.value(fi).toString().contains(text, Qt::CaseInsensitive))
            return true;
        stock.next(); // on the last item this only sets eof: the cursor stays there
    }
    return false;
}

OpenLayBuyQuantities::OpenLayBuyQuantities(const QSqlDatabase &db)
{
    QSqlQuery q = RunSql(db, QStringLiteral("select i.LMStockNo, sum(i.Qty) from invoiceitem_db i "
                                            "join invoice_db d on d.Nr = i.LinkId "
                                            "where d.InvClose = ? and i.LMStockNo is not null "
                                            "group by i.LMStockNo"),
                         {DocState::LaybO});
    // Added rather than assigned: codes the server groups apart may still fold to one key here.
    while (q.next())
        m_byCode[key(q.value(0).toString())] += Money::fromVariant(q.value(1));
}

QString OpenLayBuyQuantities::key(const QString &code)
{
    // The schema's collation ignores case and pads with blanks; the look-up does the same.
    qsizetype n = code.size();
    while (n > 0 && code.at(n - 1) == QLatin1Char(' '))
        --n;
    // "Ab1 " and "AB1" both become "ab1"; leading blanks stay.
    return code.left(n).toCaseFolded();
}

Money OpenLayBuyQuantities::of(const QVariant &lmStockNo) const
{
    if (lmStockNo.isNull() || m_byCode.isEmpty())
        return Money();
    // A code without open lay-buys gives a default Money, the same as a null code.
    return m_byCode.value(key(lmStockNo.toString()));
}

StockRowMark MarkStockRow(Money qty, Money openLayBuyQty, bool negQty, bool layBuysEnabled)
{
    StockRowMark mark = StockRowMark::None;
    if (negQty && qty < Money::fromCents(1))
        mark = StockRowMark::Short;
    // Equality counts: 5 in stock against 5 on open lay-buys is marked, 6 is not.
    if (layBuysEnabled && !(qty > openLayBuyQty))
        mark = StockRowMark::LayBuy; // tested last: it wins
    return mark;
}

Money PurchaseCostFromStock(Money stockCost)
{
    // Takes the percentage back out of a cost that includes it: were kVatPercent 15, 115.00 would
    // become 100.00.
    return Money::rounded(stockCost.toLongDouble() * 100.0L / (100 + kVatPercent));
}

void AppendPurchaseLineFromStock(const Dataset &stock, Dataset &purchaseItems, bool withQtyOne)
{
    if (!stock.isActive() || stock.isEmpty())
        throw MostrelError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(stock.objectName()));
    // The stock test comes before this so that a failure there appends nothing. The line is filled
    // but not posted here; that is left to the caller.
    purchaseItems.append();
    try {
        purchaseItems.setValue(QStringLiteral("Description"), stock.value(QStringLiteral("Description")));
        purchaseItems.setValue(QStringLiteral("Price"), QVariant::fromValue(stock.money(QStringLiteral("SalesPrice"))));
        purchaseItems.setValue(QStringLiteral("Price2"), QVariant::fromValue(stock.money(QStringLiteral("SalesPrice2"))));
        purchaseItems.setValue(QStringLiteral("StockNo"), stock.value(QStringLiteral("Nr")));
        purchaseItems.setValue(QStringLiteral("CostPrice"),
                               QVariant::fromValue(PurchaseCostFromStock(stock.money(QStringLiteral("CostPrice")))));
        for (const char *field : {"Barcode", "LMStockNo", "ExtraDescr", "ModelNo"})
            purchaseItems.setValue(QString::fromLatin1(field), stock.value(QString::fromLatin1(field)));
        if (withQtyOne)
            purchaseItems.setValue(QStringLiteral("Qty"), 1);
    } catch (...) {
        purchaseItems.cancel(); // no half-copied line left behind
        throw;
    }
}
