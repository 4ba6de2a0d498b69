#pragma once
// Lay-buys: a sale taken on terms. Accepting one (number, total, term, premium,
// the deposit row) and taking a payment (the payment row, completion with its
// stock deduction, the ageing reduction) are units of work on the database. Both
// lock the document row first, so that two workstations working on one lay-buy
// are applied one after the other and every check reads the current balance.

#include "core/Money.h"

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
// An amount of 0.00 or more with at most two decimals. On refusal the text says why.
std::optional<Money> ParseLayBuyAmount(const QString &text, QString *refusal);
// A term of whole months above 0. On refusal the text says why.
std::optional<int> ParseLayBuyTerm(const QString &text, QString *refusal);

// --- the settings ------------------------------------------------------------------
class IniFile;
// LayBuySetup/Deposit (percent) and LayBuySetup/Term (months). A value that is not
// a number gives nothing and the refusal names the setting and its text.
std::optional<double> LayBuyDepositPercent(const IniFile &settings, QString *refusal);
std::optional<int> LayBuyTermSetting(const IniFile &settings, QString *refusal);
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
    Money saleTotal;
    Money deposit;
    int termMonths = 0;
    QString paymentType;
    QString user;
};

enum class LayBuyAcceptOutcome {
    Accepted,
    AlreadyLayBuy,   // the document is "LaybO" already: nothing changed
    NotOpen,         // closed, paid up or gone meanwhile: nothing changed
    DepositTooLarge, // the deposit is more than the total: nothing changed
};

struct LayBuyAcceptResult {
    LayBuyAcceptOutcome outcome = LayBuyAcceptOutcome::NotOpen;
    qlonglong invNo = 0;
    Money premium;
};

// Turns the "Open" sale (invoice_db.Nr) into a lay-buy: its number (if it has none),
// "LaybO", the total and tendered amount, the term, the premium, the pay code
// "LayBuy", and the deposit row dated with the document's date. No stock moves.
// Raises MostrelError for a term not above 0 or a negative deposit, DatabaseError
// when the server refuses; either way nothing has changed. A deadlock with another
// workstation is retried a few times before it is reported.
LayBuyAcceptResult AcceptLayBuy(const QSqlDatabase &db, qlonglong documentNr, const LayBuyTerms &terms);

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

enum class LayBuyPaymentOutcome {
    Taken,
    TooMuch,    // more than is owed at this moment: nothing changed
    NotLayBuy,  // the document is no lay-buy (or is gone): nothing changed
};

struct LayBuyPaymentResult {
    LayBuyPaymentOutcome outcome = LayBuyPaymentOutcome::NotLayBuy;
    Money owingBefore;
    Money owingAfter;
    bool completed = false; // this payment paid the lay-buy up ("LaybC", stock deducted)
    QString agedBucket;     // the ageing column the amount came off
};

// Takes a payment on the lay-buy (invoice_db.Nr) dated dateCode: the payment row,
// and when nothing is owed afterwards on a "LaybO" document, "LaybC" with today's
// date (todayCode) and the stock deduction of its lines; then the ageing
// reduction. Raises MostrelError for a negative amount and DatabaseError when the
// server refuses; nothing has changed then. Deadlocks are retried.
LayBuyPaymentResult TakeLayBuyPayment(const QSqlDatabase &db, qlonglong documentNr, Money amount,
                                      const QString &paymentType, const QString &user, int dateCode,
                                      int todayCode);
// The same with today from the workstation's clock.
LayBuyPaymentResult TakeLayBuyPayment(const QSqlDatabase &db, qlonglong documentNr, Money amount,
                                      const QString &paymentType, const QString &user, int dateCode);
