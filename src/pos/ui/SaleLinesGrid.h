#pragma once
// The sale screen's line grid (JvDBGrid1): only an open sale's lines can be
// edited (by the sale's state, never by where the focus has been); entering it
// unlocks the columns the user's rights and the supervisor allow and goes to the
// quantity of the last line; leaving it saves the line being changed and
// recomputes the totals, also when the focus leaves from an open cell editor. Enter (one press, also in an
// open cell editor) saves the line and returns to the barcode; Delete deletes a
// line of an open sale. Lines below the minimum price are red, lines above the
// stock on hand green.

#include "pos/SaleChecks.h"

#include <QObject>
#include <QVariant>

#include <optional>

class DBGrid;
class QKeyEvent;
class QWidget;
class TInvoiceForm;

class SaleLinesGrid : public QObject {
public:
    explicit SaleLinesGrid(TInvoiceForm &form);

    DBGrid *build(QWidget *parent);
    void setColumnTitles(); // the comment column's title is a setting

    void entered();
    void left();
    // A key in the grid (or its cell editor); true when it was the grid's own.
    bool keyPress(QKeyEvent *event);
    // Lifts or applies the Price and Discount locks for the rights and the override.
    void applyLocks();

    // Saves a changed line; false (the message shown) when it is refused.
    bool saveLine();
    // Saves the line and recomputes the totals.
    void afterLineChange();
    void GridDeleteLine();

    // The colour settings and the stock on hand of the sale's items, read again with the totals.
    void refreshStockOnHand();
    // After a scan: whether the stock on hand last read still serves (the same
    // sale, the same rules), so that only the item scanned needs reading again.
    bool keepsStockOnHandOf(qlonglong documentNr) const;
    void setStockOnHand(qlonglong stockNr, std::optional<int> onHand);

private:
    void enterPressed();
    QVariant colour(int row) const;

    TInvoiceForm &m_form;
    DBGrid *m_grid = nullptr;
    bool m_refused = false; // the line being changed was refused by the server, unchanged since
    // The colour rules as the totals last read them.
    int m_minimumMarkup = 0;
    bool m_disallowNegativeQty = false;
    StockOnHand m_onHand; // whole units, only while negative stock is disallowed
    qlonglong m_onHandOf = -1; // the sale they were read for
};
