#pragma once
// A sales document as the printouts read it: header, lines in line order and
// payment rows in stored order, read once with bound values; the side files of
// the start folder; and the values the sale screen hands to a print job.

#include "core/Money.h"
#include "core/print/SideFiles.h"

#include <QImage>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What the sale (or lay-buy) screen knows at print time and the document does not.
struct PrintInputs {
    Money saleTotal;
    Money firstTender;
    Money secondTender;
    QString quoteFlag;   // "Quote" while a quotation is printed
    QString printOrigin; // "POS" after a sale, "LayBuy" for a statement, "Other"
};

namespace PrintFlags {
inline const QString Quote = QStringLiteral("Quote");
inline const QString OriginPos = QStringLiteral("POS");
inline const QString OriginLayBuy = QStringLiteral("LayBuy");
inline const QString OriginOther = QStringLiteral("Other");
} // namespace PrintFlags

struct PrintLine {
    QString description;
    QString lmStockNo;
    QString modelNo;
    QString comment;
    Money qty;
    Money price;
    Money discount; // percent of the line amount
    Money costPrice; // purchase lines: unit cost exclusive of VAT
};

struct PrintPayment {
    qlonglong nr = 0;
    QString description;
    qint64 date = 0;
    Money amount;
};

struct PrintDocument {
    qlonglong nr = 0;
    qint64 invNo = 0;
    qint64 branchNo = 0;
    QString invClose;
    QString invoiceType;
    qint64 invDate = 0;
    QString invBy;
    QString clientName;
    QString clientVatNo;
    QString clientAdr1;
    QString clientAdr2;
    QString clientAdr3;
    QString clientPCode;
    QString clientTelW;
    QString clientTelC;
    QString glDebNo;
    Money invTotal;
    Money ammTendered;
    Money premium;
    QList<PrintLine> lines;
    QList<PrintPayment> payments;

    // The document total as printed: the sum of Price x Qty less the discount, unrounded.
    long double total() const;
    // The sum of the payment rows.
    Money paid() const;
    // "branch / number", as documents are shown and printed.
    QString numberText() const;
    bool isLayBuy() const;
};

// Raises DatabaseError when the document is gone or the server refuses. Payment
// rows are those of the document's number and branch (lay-buy payments).
PrintDocument LoadPrintDocument(const QSqlDatabase &db, qlonglong documentNr);
