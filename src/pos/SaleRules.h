#pragma once
// The sale screen's rules that need no window: which documents it lists, the
// total of a sale, the minimum markup, the supervisor's login, the tender pairs.

#include "core/Money.h"

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <optional>

class IniFile;

// --- the document list --------------------------------------------------------
struct InvoiceListQuery {
    QString sql;
    QVariantList values;
};
// Sales documents ("Open", "Close", "LaybO", "LaybC") in stored order: only the
// user's own unless the user is above rights 3 and "Show only User" is off; only
// from the first day of today's month unless all are shown.
InvoiceListQuery BuildInvoiceList(int userRights, const QString &userName, bool showOnlyUser, bool showAll,
                                  const QDate &today);

class Dataset;
// "Find Invoice": the row of the loaded list whose InvNo is the number typed and
// whose BranchNo is the branch; failing that, the first row with that InvNo.
// Nothing for a text that is no number or a number not in the list.
std::optional<int> FindDocumentRow(const Dataset &list, const QString &invNoText, int branchNo);

// --- totals -------------------------------------------------------------------
// The lines' total after discounts, summed by the server (each line's Price x Qty
// rounded by the server to cents first), then brought to cents. A line without a
// discount (NULL) has none; one without a price or quantity adds nothing.
Money SaleTotal(const QSqlDatabase &db, qlonglong documentNr);
// The VAT share of an amount including VAT at the rate in percent.
Money VatShare(Money total, double vatPercent);

// --- minimum markup -------------------------------------------------------------
// The factor of the setting, in hundredths, built from the setting's digits:
// 5 gives 1.05, 25 gives 1.25, 150 gives 2.50. 0 for an unusable setting.
int MinimumMarkupFactorHundredths(int minimumMarkup);
// True when the price is below cost x factor (the line is coloured and refused at closing).
bool BelowMinimumPrice(Money price, Money costPrice, int minimumMarkup);

// --- stock on hand --------------------------------------------------------------
// The stock on hand of the document's items, rounded to whole units, by stock number.
QHash<qlonglong, int> StockOnHandOfLines(const QSqlDatabase &db, qlonglong documentNr);
// After a scan: the sale's total (as SaleTotal) and the stock on hand of the item
// scanned (as StockOnHandOfLines; nothing for an item gone or without a quantity).
struct SaleTotalAfterScan {
    Money total;
    std::optional<int> stockOnHand;
};
SaleTotalAfterScan SaleTotalWithStockOnHand(const QSqlDatabase &db, qlonglong documentNr, qlonglong stockNr);

// --- supervisor -----------------------------------------------------------------
// A user of that exact name, the password right, and rights above 4.
bool SupervisorAccepted(const QSqlDatabase &db, const QString &userName, const QString &password);

// --- tenders --------------------------------------------------------------------
enum class Tender { Cash, CreditCard, Cheques, Other };
struct SplitPair {
    bool found = false;
    QString payCode;
    Money first;
    Money second;
};
// The first pair (in the fixed order) whose two amounts are both above 0.
SplitPair FindSplitPair(Money cash, Money creditCard, Money cheques, Money other);
// The pay code of a single tender; the fourth is the "Other" setting's name.
QString SinglePayCode(Tender tender, const QString &otherDescr);
// A cash sale paid short by 1.00 or more.
bool MoneyNotEnough(Money saleTotal, Money firstTender, Money secondTender);
