#pragma once
// Lay-buys: a sale taken on terms. Accepting one (number, total, term, premium,
// the deposit row) and taking a payment (the payment row, completion with its
// stock deduction, the ageing reduction) are units of work on the database. Both
// lock the document row first, so that two workstations working on one lay-buy
// are applied one after the other and every check reads the current balance.

#include "core/Money.h"
#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace LayBuyRow {
inline const QString Deposit = QStringLiteral("Deposit");
inline const QString Payment = QStringLiteral("Payment");
} // namespace LayBuyRow

// The payment types offered, as stored in trans_db.PaymentType.
QStringList LayBuyPaymentTypes();

// --- the list ---------------------------------------------------------------------
// The columns the list sorts by on a title click (the list's column order; the
// end-of-shift column does not sort).
QStringList LayBuySortColumns();
// The sort after a click on a column's title: the column, or the column followed
// by " DESC" when the list is sorted ascending by it. Empty for a column that does
// not sort.
QString NextLayBuySort(const QString &currentSort, const QString &column);

struct LayBuyListQuery {
    QString sql;
    QVariantList values;
};
// Every lay-buy ("LaybO", "LaybC") in the given sort: one of LayBuySortColumns(),
// optionally followed by " DESC". The clause is built from those names only;
// anything else raises MostrelError.
LayBuyListQuery BuildLayBuyList(const QString &sort);

class Dataset;
enum class LayBuySearch { InvNo, Name, Ref };
// Moves the list to its first lay-buy ("LaybO", "LaybC") whose number equals the
// text, or whose name or reference ("Ref", ClientVatNo) begins with it in any
// case. The cursor stays where it was when none does.
bool FindLayBuy(Dataset &list, LayBuySearch by, const QString &text);

// The payment rows of a document: those of its number and branch (numbers repeat
// across branches at the head office); none for a document without a number.
LayBuyListQuery BuildLayBuyPayments(qint64 invNo, qint64 branchNo);

// --- amounts typed by a person -------------------------------------------------------
// An amount of 0.00 or more with at most two decimals; refused with the reason.
Refusable<Money> ParseLayBuyAmount(const QString &text);
// A term of whole months above 0; refused with the reason.
Refusable<int> ParseLayBuyTerm(const QString &text);

// --- the settings ------------------------------------------------------------------
class IniFile;
// LayBuySetup/Deposit (percent) and LayBuySetup/Term (months). A value that is not
// a number is refused with a text naming the setting and its value.
Refusable<double> LayBuyDepositPercent(const IniFile &settings);
Refusable<int> LayBuyTermSetting(const IniFile &settings);
// The deposit proposed for a sale: RoundToPlaces(-2, percent x total / 100).
Money ProposedDeposit(double depositPercent, Money saleTotal);
// A number as plain text without trailing zeros: 100, 12.5, 0.07.
QString PlainNumberText(Money amount);

// --- the premium -------------------------------------------------------------------
// (total - deposit) / term kept to four decimals (ten-thousandths; halves to even),
// as the premium is computed. Raises MostrelError for a term that is not above 0.
qint64 LayBuyPremiumTenThousandths(Money saleTotal, Money deposit, int termMonths);
// That premium as the two-decimal column stores it: to the cent, halves away from zero.
Money LayBuyPremium(Money saleTotal, Money deposit, int termMonths);

// --- accepting ---------------------------------------------------------------------
struct LayBuyTerms {
    Money deposit;
    int termMonths = 0;
    QString paymentType;
    QString user;
};

// What a person is told when the amount is more than the lay-buy allows.
inline const QString kLayBuyTooMuch = QStringLiteral("You paying of too much for this Lay Buy account!");

struct LayBuyAccepted {
    bool made = false; // false: the document was a lay-buy already and nothing changed
    qlonglong invNo = 0;
    Money total; // the lay-buy's total: of its lines as stored when it was made
    Money premium;
};

// Turns the "Open" sale (invoice_db.Nr) into a lay-buy: its number (if it has none),
// "LaybO", the total and tendered amount (the total of its lines as stored, read
// under the document's lock), the term, the premium of that total, the pay code
// "LayBuy", and the deposit row dated with the document's date. No stock moves.
// Refused, with nothing changed: a document closed, paid up or gone meanwhile
// ("Invoice already closed!"), a deposit above the total (kLayBuyTooMuch).
// Raises MostrelError for a term not above 0 or a negative deposit, DatabaseError
// when the server refuses (in words fit for a lay-buy when the connection went or
// another till holds the document); nothing has changed then, or, when the
// connection went during the commit, it may have been accepted (accepting again is
// safe). A deadlock with another workstation is retried a few times.
Refusable<LayBuyAccepted> AcceptLayBuy(const QSqlDatabase &db, qlonglong documentNr, const LayBuyTerms &terms);

// --- payments ----------------------------------------------------------------------
struct AgeingBuckets {
    Money days30;
    Money days60;
    Money days90;
    Money days120;
};
// The bucket a payment comes off: the first of Days120, Days90, Days60 that holds
// more than 0, else Days30 (which may go negative). The whole amount comes off it.
QString AgeingBucketToReduce(const AgeingBuckets &buckets);

struct LayBuyPayment {
    Money owingBefore;
    Money owingAfter;
    bool completed = false; // this payment paid the lay-buy up ("LaybC", stock deducted)
    QString agedBucket;     // the ageing column the amount came off
};

// Takes a payment on the lay-buy (invoice_db.Nr) dated dateCode: the payment row,
// and when nothing is owed afterwards on a "LaybO" document, "LaybC" with today's
// date (todayCode) and the stock deduction of its lines; then the ageing
// reduction. Refused, with nothing changed: more than is owed at this moment
// (kLayBuyTooMuch), a document that is no lay-buy or is gone ("This is not a Lay
// Buy account!"). Raises MostrelError for a negative amount and DatabaseError when
// the server refuses (in words fit for a payment when the connection went or
// another till holds the lay-buy); nothing has changed then, or, when the
// connection went during the commit, it may have been taken: taking it again
// would take it twice, so the message says to look at the payments first.
// Deadlocks are retried.
Refusable<LayBuyPayment> TakeLayBuyPayment(const QSqlDatabase &db, qlonglong documentNr, Money amount,
                                           const QString &paymentType, const QString &user, int dateCode,
                                           int todayCode);
// The same with today from the workstation's clock.
Refusable<LayBuyPayment> TakeLayBuyPayment(const QSqlDatabase &db, qlonglong documentNr, Money amount,
                                           const QString &paymentType, const QString &user, int dateCode);
