/*
 * Copies the ledger's purchase documents of one period into invoice_db and invoiceitem_db. The
 * ledger tables are first indexed by key, then the document headers are walked once, and a header
 * is passed over, refused, or written with its lines in a transaction of its own. The outcome is
 * counted in a LedgerImportResult, which ImportSummary turns into text for the user. The
 * connection has to stay open for the whole walk, because the maps hold row numbers into the open
 * tables and not copies of the rows.
 */
#include "ledger/LedgerPurchaseImport.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ExtractList.h"
#include "core/Money.h"
#include "ledger/LMDataMod.h"
#include "ledger/LedgerError.h"
#include "pos/DocumentCodes.h"

#include <QHash>
#include <QSqlQuery>

#include <map>

namespace {

// A ledger price excluding VAT as the till keeps it, including VAT at 14 %.
Money TillPrice(double ledgerPrice)
{
    // Multiplied before it is divided and rounded once, at the end: at 14 %, 50.00 gives 50 * 114
    // / 100 = 57.00.
    return Money::rounded(static_cast<long double>(ledgerPrice) * (100 + kVatPercent) / 100);
}

// The rows of a table by an integer field (the first row of each value).
std::map<int, int> RowsBy(ParadoxTable &t, const QString &field)
{
    // emplace leaves an existing key alone, which is what keeps the first row. A field that holds
    // no number is filed under 0.
    std::map<int, int> out;
    for (int r = 0; r < t.recordCount(); ++r)
        out.emplace(t.value(r, field).toInt(), r);
    return out;
}

struct InvoiceText {
    const char *column;
    int width; // the column's characters
    QString value;
};

// The texts of an invoice and its lines, as the database's columns take them.
QString FirstTooLong(const std::vector<InvoiceText> &texts)
{
    // A text exactly as long as the column passes: with ClientPCode at 4, "0181" fits and "01812"
    // is refused. The first misfit in list order is the one reported; an empty answer means that
    // they all fit.
    for (const InvoiceText &t : texts)
        if (t.value.size() > t.width)
            return QStringLiteral("%1 \"%2\" is longer than %3 characters").arg(QLatin1String(t.column), t.value).arg(t.width);
    return QString();
}

} // namespace

QString ImportSummary(const LedgerImportResult &r)
{
    // The first sentence is there even for 0 invoices; the others appear when they have something
    // to tell.
    QString text = QStringLiteral("%1 purchase invoices imported from Ledmoor.").arg(r.imported);
    if (r.alreadyImported > 0)
        text += QStringLiteral(" %1 imported before were skipped.").arg(r.alreadyImported);
    if (r.refused > 0)
        text += QStringLiteral(" %1 could not be imported; see the error list.").arg(r.refused);
    if (!r.stoppedAt.isEmpty())
        text += QStringLiteral(" The import stopped at the ledger's document \"%1\": its characters 3 to 8 are not a number.").arg(r.stoppedAt);
    return text;
}

LedgerImportResult ImportLedgerPurchases(const PostingSources &src, int periodId)
{
    TLMData &lm = src.lm;
    LedgerImportResult result;
    // Opened outside the try: if this throws, the handler below does not run. From here on both
    // ways out close the connection.
    lm.OpenLedgerConnection();
    try {
        for (ParadoxTable *t : {&lm.LMPeriod, &lm.tblUser, &lm.tblDocHeader, &lm.tblDocLine, &lm.tblAccount, &lm.tblMessage, &lm.LMStockTable})
            t->open();
        if (!lm.LMPeriod.locate(QStringLiteral("WPeriodID"), periodId))
            throw LedgerError(QStringLiteral("The period %1 is not in \"Periods.DB\"; nothing was imported.").arg(periodId));
        const int start = DateToCode(lm.LMPeriod.date(QStringLiteral("DStartDate")));
        const int end = DateToCode(lm.LMPeriod.date(QStringLiteral("DEndDate")));
        const std::map<int, int> users = RowsBy(lm.tblUser, QStringLiteral("WUserID"));
        const std::map<int, int> accounts = RowsBy(lm.tblAccount, QStringLiteral("WAccountID"));
        const std::map<int, int> messages = RowsBy(lm.tblMessage, QStringLiteral("WMessageID"));
        const std::map<int, int> items = RowsBy(lm.LMStockTable, QStringLiteral("WStockID"));
        QHash<int, QList<int>> linesOf; // WDocID -> its lines' rows, in table order
        for (int r = 0; r < lm.tblDocLine.recordCount(); ++r)
            linesOf[lm.tblDocLine.value(r, QStringLiteral("WDocID")).toInt()].append(r);
        std::map<int, QVariantMap> creditors; // the creditor details by account
        // The creditor rows are copied into the map, so the query can be closed before the
        // documents are walked; an account listed twice keeps its first row.
        lm.LMQuery.select(QStringLiteral("creditor.DB"), {QStringLiteral("WAccountID"), QStringLiteral("SPostal1"), QStringLiteral("SPostal2"),
                                                          QStringLiteral("SPostal3"), QStringLiteral("SPostalCode"), QStringLiteral("STelephone1"),
                                                          QStringLiteral("STelephone2"), QStringLiteral("SEmail"), QStringLiteral("SReference")});
        for (lm.LMQuery.first(); !lm.LMQuery.eof(); lm.LMQuery.next()) {
            QVariantMap m;
            for (const char *f : {"SPostal1", "SPostal2", "SPostal3", "SPostalCode", "STelephone1", "STelephone2", "SEmail", "SReference"})
                m.insert(QLatin1String(f), lm.LMQuery.text(QLatin1String(f)));
            creditors.emplace(lm.LMQuery.integer(QStringLiteral("WAccountID")), m);
        }
        lm.LMQuery.close();

        // An id without a row gives an empty text, so a document with an unknown user or account
        // is still imported, with that column empty.
        const auto text = [](ParadoxTable &t, const std::map<int, int> &rows, int id, const char *field) {
            const auto it = rows.find(id);
            return it == rows.end() ? QString() : t.value(it->second, QLatin1String(field)).toString();
        };
        ParadoxTable &head = lm.tblDocHeader;
        for (int r = 0; r < head.recordCount(); ++r) {
            if (head.value(r, QStringLiteral("WTypeID")).toInt() != 12)
                continue;
            const QDate date = head.value(r, QStringLiteral("DDate")).toDate();
            // Both ends of the period count as inside. A document without a valid date gets code 0
            // and is left out as long as the period starts above 0.
            const int code = date.isValid() ? DateToCode(date) : 0;
            if (code < start || code > end)
                continue;
            const QString docNo = head.value(r, QStringLiteral("SDocNo")).toString();
            bool ok = false;
            // mid counts from 0, so position 2 is the third character: "PI000123" gives "000123"
            // and the number 123. Empty or non-numeric characters clear ok; a negative number
            // fails the second test.
            const qlonglong invNo = docNo.mid(2, 6).toLongLong(&ok);
            if (!ok || invNo < 0) {
                result.stoppedAt = docNo;
                break;
            }
            // Invoices committed earlier in this run are found as well, so of two ledger documents
            // that yield the same number the second counts as already imported. A missing BranchNo
            // is taken as 0.
            const QVariant done = SqlValue(src.db, QStringLiteral("SELECT Nr FROM invoice_db WHERE InvNo = ? AND InvClose = ? "
                                                                  "AND IFNULL(BranchNo, 0) = 0 LIMIT 1"),
                                           {invNo, DocState::PurcC});
            if (done.isValid() && !done.isNull()) {
                ++result.alreadyImported;
                continue;
            }
            const int account = head.value(r, QStringLiteral("WAccountID")).toInt();
            const QVariantMap creditor = creditors.count(account) ? creditors.at(account) : QVariantMap();
            const auto detail = [&](const char *f) { return creditor.value(QLatin1String(f)).toString(); };
            // The order matters: the INSERT below picks these by index, and texts[0], the user's
            // name, also goes into the error list. The last entry is here to be measured; the
            // INSERT binds docNo itself.
            const std::vector<InvoiceText> texts{
                {"InvBy", 45, text(lm.tblUser, users, head.value(r, QStringLiteral("WUserID")).toInt(), "SUserName")},
                {"GLDebNo", 20, text(lm.tblAccount, accounts, account, "SAccountCode")},
                {"RefNo", 15, head.value(r, QStringLiteral("SReference")).toString()},
                {"ClientName", 30, text(lm.tblAccount, accounts, account, "SDescription")},
                {"ClientTelW", 20, detail("STelephone1")},
                {"ClientTelC", 20, detail("STelephone2")},
                {"ClientAdr1", 30, detail("SPostal1")},
                {"ClientAdr2", 30, detail("SPostal2")},
                {"ClientAdr3", 30, detail("SPostal3")},
                {"ClientPCode", 4, detail("SPostalCode")},
                {"ClientVatNo", 30, detail("SReference")},
                {"ClientEMail", 30, detail("SEmail")},
                {"ShiftSet", 20, docNo}};
            if (const QString why = FirstTooLong(texts); !why.isEmpty()) {
                src.errors.append(ErrorListEntry(docNo, QStringLiteral("Not imported: the supplier's %1").arg(why), texts[0].value));
                ++result.refused;
                continue;
            }
            // The document and its lines as one unit of the database.
            Transaction t(src.db);
            // InvTotal goes in as 0 because the lines, which give the total, need this row's Nr
            // first; the UPDATE after them puts in the real figure.
            RunSql(src.db,
                   QStringLiteral("INSERT INTO invoice_db (InvDate, InvBy, InvNo, InvClose, GLDebNo, BranchNo, RefNo, ClientName, ClientTelW, "
                                  "ClientTelC, ClientAdr1, ClientAdr2, ClientAdr3, ClientPCode, ClientVatNo, ClientEMail, ShiftSet, InvTotal) "
                                  "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                   {code, texts[0].value, invNo, DocState::PurcC, texts[1].value, texts[2].value, texts[3].value, texts[4].value,
                    texts[5].value, texts[6].value, texts[7].value, texts[8].value, texts[9].value, texts[10].value, texts[11].value, docNo});
            // Read before the line inserts, since a later insert on the connection can change what
            // LAST_INSERT_ID gives.
            const qlonglong nr = SqlValue(src.db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
            Money total;
            for (const int l : linesOf.value(head.value(r, QStringLiteral("WDocID")).toInt())) {
                ParadoxTable &line = lm.tblDocLine;
                const int item = line.value(l, QStringLiteral("WStockID")).toInt();
                const auto itemText = [&](const char *f) { return text(lm.LMStockTable, items, item, f); };
                const auto itemPrice = [&](const char *f) {
                    const auto it = items.find(item);
                    return it == items.end() ? 0.0 : lm.LMStockTable.value(it->second, QLatin1String(f)).toDouble();
                };
                // The document line's FSellingPrice becomes the CostPrice, while the till's two
                // prices come from the stock item; an item that is not in the stock table gets 0
                // for both.
                const Money qty = Money::rounded(line.value(l, QStringLiteral("FQtyShipped")).toDouble());
                const Money cost = Money::rounded(line.value(l, QStringLiteral("FSellingPrice")).toDouble());
                const Money discount = Money::rounded(line.value(l, QStringLiteral("FItemDiscount")).toDouble());
                RunSql(src.db,
                       QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, Price, Price2, Barcode, LMStockNo, ExtraDescr, Qty, "
                                      "CostPrice, Discount) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {nr, text(lm.tblMessage, messages, line.value(l, QStringLiteral("WDescriptionID")).toInt(), "SDescription"),
                        TillPrice(itemPrice("FSellingPrice1")).toString(), TillPrice(itemPrice("FSellingPrice2")).toString(),
                        itemText("SBarCodeNumber"), itemText("SStockCode"), itemText("SExtraDesc"), qty.toString(), cost.toString(),
                        discount.toString()});
                // The invoice's total as the purchase window counts it: each line's
                // cost less its discount, without VAT.
                const Money value = Money::rounded(qty.times(cost));
                // FItemDiscount is a percentage. A quantity of 3 at 10.00 with a discount of 5 has
                // a value of 30.00, loses 1.50 and adds 28.50; both amounts are rounded per line
                // before they are summed.
                total += value - Money::rounded(value.toLongDouble() * discount.toLongDouble() / 100);
            }
            RunSql(src.db, QStringLiteral("UPDATE invoice_db SET InvTotal = ? WHERE Nr = ?"), {total.toString(), nr});
            t.commit();
            ++result.imported;
        }
    } catch (...) {
        // Documents committed before the error stay in the database; the caller gets the exception
        // and no counts.
        lm.CloseLedgerConnection();
        throw;
    }
    lm.CloseLedgerConnection();
    return result;
}
