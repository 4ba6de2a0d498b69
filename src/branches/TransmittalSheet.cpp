/*
 * Reads one stock transfer into a TransmittalSheet with two queries, one for its date and one for
 * its lines, and shortens each quantity for print.
 */
#include "TransmittalSheet.h"

#include "core/Database.h"
#include "core/Money.h"

#include <QSqlQuery>

TransmittalSheet LoadTransmittalSheet(const QSqlDatabase &db, qlonglong transferNr, const QString &branchName,
                                      const QStringList &letterhead)
{
    TransmittalSheet sheet{letterhead, branchName,
                           SqlValue(db, QStringLiteral("SELECT `Date` FROM stocktrnsfer_db WHERE `Nr` = ?"), {transferNr}).toLongLong(), {}};
    // The LEFT JOIN keeps a line whose item is not in stock_db; its LM number then comes out
    // empty.
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT l.`StockNo`, s.`LMStockNo`, l.`Description`, l.`Qty` FROM stocktrnsferitem_db l "
                                            "LEFT JOIN stock_db s ON s.`Nr` = l.`StockNo` WHERE l.`LinkID` = ? ORDER BY l.`Nr`"),
                         {transferNr});
    while (q.next()) {
        const Money qty = Money::fromVariant(q.value(3));
        // Zeros are cut only behind a decimal point: "2.50" becomes "2.5" and "3.00" becomes "3",
        // while a plain "10" stays whole.
        QString text = qty.toString();
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        sheet.rows << TransmittalRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), text};
    }
    return sheet;
}
