#pragma once
// The cash-up of one cashier's takings, and the selections the end of shift
// hands to the ledger posting.
//
// Starting a cash-up counts, per payment kind, the cashier's closed sales and
// lay-buy payments that no cash-up has taken yet, and remembers exactly which
// rows it counted. Accepting it stores the cash-up row and marks those rows
// (and only those) as one unit of work, after checking under lock that they are
// still untaken and still add up to what was shown: a sale closed on another
// till meanwhile waits for the next cash-up, and of two workstations cashing up
// the same cashier only the first is accepted.

#include "core/Money.h"
#include "core/Refusal.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct CashUpTotals {
    Money cash;
    Money creditCard;
    Money cheques;
    Money other;
    int invoices = 0; // sales counted, of every pay code

    bool isZero() const { return cash == Money() && creditCard == Money() && cheques == Money() && other == Money(); }
    bool operator==(const CashUpTotals &) const = default;
};

struct CashUpStart {
    QString user;
    int date = 0;
    CashUpTotals totals;
    std::vector<qlonglong> sales;    // invoice_db.Nr counted
    std::vector<qlonglong> payments; // trans_db.Nr counted
};

// The cashier's takings not yet cashed up: sales in "Close" by InvBy, payments
// by PaymentBy. The fourth kind of sale is the pay code otherDescr, of payment
// "Other"; a split payment ("Double" codes) adds to the kinds of its seventh and
// eighth letters, cash less the change given.
CashUpStart StartCashUp(const QSqlDatabase &db, const QString &user, const QString &otherDescr, int dateCode);

struct CountedTotals {
    Money cash;
    Money creditCard;
    Money cheques;
    Money other;
};

// The text of a refused acceptance.
inline const QString kCashUpChangedMeanwhile = QStringLiteral(
    "These takings were changed or cashed up on another workstation since the cash up was started; nothing was saved. Start the cash up again.");

// Stores the cash-up row (timeStamp as given) and marks what start counted: the
// sales with its number, the payments with markCode (today's date code). All or
// nothing: the new cash-up's number, or refused with kCashUpChangedMeanwhile, with
// nothing written, when a counted row was taken or changed since start. Raises
// DatabaseError.
Refusable<qlonglong> AcceptCashUp(const QSqlDatabase &db, const CashUpStart &start, const CountedTotals &counted,
                                const QString &timeStamp, int markCode, const QString &otherDescr);

// The user names a cash-up offers: a cashier (rights below 4) only their own.
QStringList CashUpUsers(const QSqlDatabase &db, int rights, const QString &loginName);

// The date and time a cash-up was accepted, as the short date format, a blank and "HH:mm:ss".
QString CashUpTimeStamp(const QDateTime &when);

// Sales of the user in "Close" that no cash-up has taken.
bool HasUncashedSales(const QSqlDatabase &db, const QString &user);

// The documents an end of shift posts: ShiftSet empty text (a null one is
// never taken), in "Close" or "LaybC", of one user or all (user empty), dated
// within [begin, end] when a range is given; ordered by date.
struct DateRange {
    int begin = 0;
    int end = 0;
};
std::vector<qlonglong> ShiftInvoices(const QSqlDatabase &db, const std::optional<QString> &user,
                                     const std::optional<DateRange> &range);
// The lay-buy payments not yet posted, of one user or all, ordered by date.
std::vector<qlonglong> ShiftPayments(const QSqlDatabase &db, const std::optional<QString> &user);
