#pragma once
// Requisitions and orders: a branch processes its requisition (numbered, its
// total written, ready to be sent); the head office turns a requisition it
// received into a purchase invoice or an order of its own and closes orders.
// Every write locks the document's row and lets its stored state decide.
//
// A document made from a requisition keeps the requisition's number, branch,
// supplier, date and creditor account, and carries a marker (TestField: a date
// and time, "yyyy/MM/dd HH:mm:ss") by which the order and the goods received
// notice made from it find each other in the two databases. The marker is the
// first second from now on that no other document of that number and branch
// carries, so two orders made from one requisition in the same second never
// share it.

#include "PurchaseClosing.h"

#include "core/Refusal.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <functional>

inline const QString kConvertToPurchaseQuestion = QStringLiteral("Are you sure you want to Convert this Requisition to a purchase inv!");
inline const QString kConvertToOrderQuestion = QStringLiteral("Are you sure you want to Convert this Requisition to a order inv!");
inline const QString kAnotherOrderQuestion =
    QStringLiteral("This Requisition is already a order do you want to create another order");
inline const QString kSomethingWentWrong = QStringLiteral("Something went wrong contact support!");
inline const QString kOrderAlreadyClosed = QStringLiteral("Order already closed!");

// The marker text of a moment.
QString MarkerText(const QDateTime &at);

// "Process Stock Recq": the branch's requisition numbered from the purchase
// counter when it has none, its total written and its state "RecqC"; no stock
// changes. A document that is no longer a requisition is refused (WriteRefused).
PurchaseCloseResult ProcessRequisition(const QSqlDatabase &db, qlonglong requisitionNr,
                                       const std::function<void(int, int)> &afterLine = {});

enum class ConversionTarget { PurchaseInvoice, Order };

// What a conversion made.
struct Conversion {
    bool made = false;  // false: a purchase invoice asked of a requisition converted before; nothing made
    qlonglong nr = 0;   // the new document
    QString marker;
};

// Makes an open purchase invoice ("PurcO") or order ("OrdrO") from the
// requisition: its header, its lines and the requisition's new state "RecqR" in
// one unit of work. As stored: a requisition converted before ("RecqR") gives
// no purchase invoice (nothing made) and another order only when anotherOrder
// (the person said Yes to kAnotherOrderQuestion), else it is refused as converted
// elsewhere; a document that is gone or no requisition is refused. The new
// document is found by its number, branch, state and marker; unless exactly one
// is found, kSomethingWentWrong and nothing stays. Raises DatabaseError when the
// server refuses (nothing stays either).
Refusable<Conversion> ConvertRequisition(const QSqlDatabase &db, qlonglong requisitionNr, ConversionTarget target,
                                         const QString &userName, bool anotherOrder, const QDateTime &now);

// "Close Order": an open order becomes "OrdrC"; no stock changes and no number.
// kOrderAlreadyClosed when it is closed as stored; refused when it is gone.
Refusable<> CloseOrder(const QSqlDatabase &db, qlonglong orderNr);
