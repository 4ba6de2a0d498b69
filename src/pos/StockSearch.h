#pragma once
// The stock search's rules apart from its window: the list statement and its
// order, the quick searches and scans over the loaded rows, the open lay-buy
// quantities behind the row colours, and the purchase line made from an item.
//
// Everything works on the rows the stock dataset already holds (up to 100,000 at
// a till): only a change of order goes back to the server.

#include "core/Money.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class Dataset;

// What the opening screen wants done with the chosen item.
namespace StockSearchMode {
inline const QString Invoice = QStringLiteral("Invoice");     // the sale screen adds a sale line
inline const QString Purchases = QStringLiteral("Purchases"); // a purchase line is appended
} // namespace StockSearchMode

// The columns the list is ordered and searched by, in the list's column order.
namespace StockSearchColumn {
inline const QString Description = QStringLiteral("Description");
inline const QString Barcode = QStringLiteral("Barcode");
inline const QString LMStockNo = QStringLiteral("LMStockNo");
inline const QString ExtraDescr = QStringLiteral("ExtraDescr");
inline const QStringList All{Description, Barcode, LMStockNo, ExtraDescr};
} // namespace StockSearchColumn

// The order after a click on a column's title: the bare column, or the column
// followed by " DESC" when the list was sorted ascending by it.
QString NextStockSearchOrder(const QString &currentOrder, const QString &column);

// The list's statement: the workstation's own items (no branch copies) in the
// order given as a column of StockSearchColumn::All, optionally followed by
// " DESC". The clause is built from the fixed names only; anything else raises
// MostrelError.
QString StockSearchSql(const QString &searchOrder);

// Reads the list again in the new order and stays on the same item (the first
// one when that item is gone).
void ReloadStockSearch(Dataset &stock, const QString &searchOrder);

// Moves to the first item whose column begins with the text, in any case. The
// cursor stays where it was when none does (or the text is empty).
bool QuickFindStock(Dataset &stock, const QString &column, const QString &text);

// Walks forward from the first item (fromFirst) or from the one after the
// current item, and stops on the first whose column contains the text in any
// case. Without a match it stops on the last item. The grid sees only where the
// walk ended.
bool ScanStock(Dataset &stock, const QString &column, const QString &text, bool fromFirst);

// The quantity of each stock code on lines of open lay-buys ("LaybO"), from one
// grouped query. Codes match as the server compares them: without regard to
// case or trailing blanks.
class OpenLayBuyQuantities {
public:
    OpenLayBuyQuantities() = default;
    explicit OpenLayBuyQuantities(const QSqlDatabase &db);

    // 0.00 for a code without open lay-buy lines and for a null code.
    Money of(const QVariant &lmStockNo) const;
    bool isEmpty() const { return m_byCode.isEmpty(); }

private:
    static QString key(const QString &code);
    QHash<QString, Money> m_byCode;
};

// How a row of the list is coloured.
enum class StockRowMark {
    None,
    Short,  // negative quantities disallowed and the item is out of stock: lime
    LayBuy, // lay-buys on and the stock is not above the open lay-buy quantity: fuchsia
};

StockRowMark MarkStockRow(Money qty, Money openLayBuyQty, bool negQty, bool layBuysEnabled);

// A purchase line's cost from the stock item's cost: cost x 100 / 114 to the cent.
Money PurchaseCostFromStock(Money stockCost);

// Appends a line for the stock dataset's current item to the purchase lines
// (left in insert for the purchase screen to complete). withQtyOne sets the
// quantity to 1; otherwise the line keeps the quantity new lines start with.
void AppendPurchaseLineFromStock(const Dataset &stock, Dataset &purchaseItems, bool withQtyOne);
