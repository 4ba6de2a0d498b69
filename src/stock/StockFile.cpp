/*
 * Loads the stock list in a chosen order, starts and saves items in it, and runs direct statements
 * for transferred quantities and bulk deletes. One list of fields serves sorting twice: it turns a
 * clicked column into a clause, and a clause is checked against it before it becomes SQL. A new
 * item goes from AppendStockItem, which leaves it unposted, to SaveStockItem, which posts it and
 * then fills in a missing code.
 */
#include "StockFile.h"

#include "StockCode.h"

#include "core/DataFrm2.h"
#include "core/Database.h"
#include "core/SortClause.h"
#include "core/Dataset.h"
#include "core/Errors.h"

#include <QSqlQuery>

// StockSortAfterTitleClick uses the clicked column's number as an index into this list, so its
// order matters.
const QStringList &StockSortFields()
{
    static const QStringList fields = {
        QStringLiteral("Description"), QStringLiteral("CostPrice"),  QStringLiteral("SalesPrice"),
        QStringLiteral("SalesPrice2"), QStringLiteral("Qty"),        QStringLiteral("ModelNo"),
        QStringLiteral("LMStockNo"),   QStringLiteral("Nr"),         QStringLiteral("BranchNo"),
        QStringLiteral("ExtraDescr"),  QStringLiteral("Barcode"),    QStringLiteral("DateCreated"),
        QStringLiteral("DateChanged"), QStringLiteral("NonStockItem")};
    return fields;
}

QString StockSortAfterTitleClick(const QString &current, int column)
{
    const QStringList &fields = StockSortFields();
    if (column < 0 || column >= fields.size())
        return current;
    return NextSortClause(current, fields.at(column));
}

QString StockListSql(const QString &sortClause)
{
    const QString orderBy = OrderByOf(sortClause, StockSortFields());
    if (orderBy.isEmpty())
        throw MostrelError(QStringLiteral("The stock list cannot be ordered by \"%1\".").arg(sortClause));
    return StockListStatement(orderBy);
}

void LoadStockList(Dataset &stock, const QString &sortClause)
{
    // Made before the list is touched, so a refused clause raises while the old list is still
    // open.
    const QString sql = StockListSql(sortClause);
    // Remembers the current item so that it can be found again after reopening; 0 means there was
    // none.
    qlonglong nr = 0;
    if (stock.isActive()) {
        stock.checkBrowseMode();
        if (!stock.isEmpty())
            nr = stock.integer(QStringLiteral("Nr"));
    }
    stock.close();
    stock.setSql(sql);
    stock.open();
    if (nr != 0)
        stock.locate(QStringLiteral("Nr"), nr);
}

void AppendStockItem(Dataset &stock, int todayCode)
{
    stock.append();
    stock.setValue(QStringLiteral("DateCreated"), todayCode);
    stock.setValue(QStringLiteral("DateChanged"), todayCode);
    stock.setValue(QStringLiteral("Qty"), 0);
    stock.setValue(QStringLiteral("AlertQty"), 1);
    stock.setValue(QStringLiteral("CostPrice"), 0);
    stock.setValue(QStringLiteral("SalesPrice"), 0);
    stock.setValue(QStringLiteral("LMStockNo"), QStringLiteral(""));
    stock.setValue(QStringLiteral("NonStockItem"), QStringLiteral("False"));
    stock.setValue(QStringLiteral("Changed"), QStringLiteral("N"));
}

bool SaveStockItem(Dataset &stock, int todayCode)
{
    if (stock.state() != Dataset::State::Edit && stock.state() != Dataset::State::Insert)
        return false;
    stock.setValue(QStringLiteral("DateChanged"), todayCode);
    stock.post();
    stock.requery();
    // The code contains the item's number, so it is made only after the post and requery, and is
    // saved by a second post.
    AssignMissingStockCode(stock);
    return true;
}

bool AssignMissingStockCode(Dataset &stock)
{
    if (stock.isEmpty() || !stock.text(QStringLiteral("LMStockNo")).isEmpty())
        return false;
    stock.edit();
    stock.setValue(QStringLiteral("LMStockNo"),
                   StockCodeFor(stock.text(QStringLiteral("Description")), stock.integer(QStringLiteral("Nr"))));
    stock.post();
    return true;
}

Money ClosedTransferQty(const QSqlDatabase &db, qlonglong stockNr)
{
    // Because of the GROUP BY, an item without closed transfers gives no row at all instead of one
    // with a null sum, and the result is then zero.
    QSqlQuery q = RunSql(db,
                         QStringLiteral("SELECT SUM(i.Qty) FROM stocktrnsferitem_db i "
                                        "INNER JOIN stocktrnsfer_db t ON i.LinkID = t.Nr "
                                        "WHERE i.StockNo = ? AND t.Closed = 'True' GROUP BY i.StockNo"),
                         {stockNr});
    return q.next() ? Money::fromVariant(q.value(0)) : Money();
}

QString HQQtyLeftText(Money qty, Money transferred)
{
    // Rounds on the magnitude, so halves go away from zero on both sides: 10.00 less 2.50 is 750
    // cents and gives "8", and -250 cents gives "-3". -40 cents gives "0".
    const qint64 cents = (qty - transferred).cents();
    const qint64 magnitude = (cents < 0 ? -cents : cents) + 50;
    const qint64 whole = magnitude / 100;
    return QString::number(cents < 0 && whole != 0 ? -whole : whole);
}

int DeleteHQStock(const QSqlDatabase &db)
{
    // Items that have a BranchNo stay; DeleteAllStock removes those as well.
    return RunSql(db, QStringLiteral("DELETE FROM stock_db WHERE BranchNo IS NULL")).numRowsAffected();
}

int DeleteAllStock(const QSqlDatabase &db)
{
    return RunSql(db, QStringLiteral("Delete FROM stock_db")).numRowsAffected();
}
