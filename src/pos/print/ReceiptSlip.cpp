#include "ReceiptSlip.h"

#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Money.h"
#include "core/TextUtils.h"

namespace {

// The receipt always shows VAT at the fixed rate, whatever the VAT setting.
constexpr long double kReceiptVat = kVatPercent;
constexpr int kFeedLines = 6;

} // namespace

QStringList ReceiptLines(const PrintDocument &doc, const PrintInputs &in, const QStringList &clientLines,
                         const QStringList &footerLines, bool forDriver)
{
    const QString line30(30, QLatin1Char('-'));
    const QString line34(34, QLatin1Char('-'));
    QStringList out = clientLines;
    out << QString() << QStringLiteral("RETAIN AS PROOF OF PAYMENT") << line30;
    out << QStringLiteral("Name: ") + doc.clientName;
    const auto optional = [&out](const QString &label, const QString &value) {
        if (!value.isEmpty())
            out << label + value;
    };
    optional(QStringLiteral("Vat No: "), doc.clientVatNo);
    optional(QStringLiteral("Address: "), doc.clientAdr1);
    optional(QString(), doc.clientAdr2);
    optional(QString(), doc.clientAdr3);
    optional(QStringLiteral("Postal Code: "), doc.clientPCode);
    optional(QStringLiteral("Tel (W): "), doc.clientTelW);
    optional(QStringLiteral("Tel (C): "), doc.clientTelC);
    if (forDriver)
        out << QString();
    out << QStringLiteral("Invoice By: ") + doc.invBy << line30;
    for (const PrintLine &l : doc.lines) {
        out << l.description;
        // The line total here is before discount; the discount shows in "Total: ".
        out << QStringLiteral("Prc R %1 Qty %2 Tot R %3")
                   .arg(l.price.toString(), l.qty.toString(), TwoDecimals(l.price.times(l.qty)));
    }
    const long double total = doc.total();
    const Money paid = in.firstTender + in.secondTender;
    out << line34;
    out << QStringLiteral("Total: ") + CurrencyText(total);
    out << QStringLiteral("VAT: ") + CurrencyText(total * kReceiptVat / (100.0L + kReceiptVat));
    out << QStringLiteral("Paid: ") + CurrencyText(paid);
    out << QStringLiteral("Change: ") + CurrencyText(paid - in.saleTotal);
    out << line34 << QString();
    out << QStringLiteral("Inv Date: %1  Inv No: %2").arg(CodeToText(doc.invDate), doc.numberText()) << QString();
    out << footerLines;
    // No stored text (a description, a client's name, a side file) may send the
    // printer a command: its control characters go (the drawer command is sent apart).
    for (QString &l : out)
        l = DeviceText(l);
    return out;
}

namespace {
QByteArray portText(const QStringList &lines, int feedLines)
{
    QByteArray bytes;
    for (const QString &l : lines)
        bytes += l.toLatin1() + "\r\n";
    for (int i = 0; i < feedLines; ++i)
        bytes += "\r\n";
    return bytes;
}
} // namespace

QByteArray ReceiptSlip(const PrintDocument &doc, const PrintInputs &in, const QStringList &clientLines,
                       const QStringList &footerLines)
{
    return portText(ReceiptLines(doc, in, clientLines, footerLines), kFeedLines);
}

QByteArray ReceiptSlip(const PrintDocument &doc, const PrintInputs &in, const QString &startFolder)
{
    const QStringList client = ReadSideFile(startFolder, SideFiles::Client);
    const QStringList footer = ReadSideFile(startFolder, SideFiles::Footer);
    return ReceiptSlip(doc, in, client, footer);
}

ReceiptSlipText ReadReceiptSlip(const PrintDocument &doc, const PrintInputs &in, const QString &startFolder)
{
    ReceiptSlipText slip;
    const QStringList client = ReadSideFile(startFolder, SideFiles::Client);
    try {
        const QStringList footer = ReadSideFile(startFolder, SideFiles::Footer);
        slip.bytes = ReceiptSlip(doc, in, client, footer);
    } catch (const FileError &e) {
        // The receipt has gone out line by line up to the footer when the footer is read.
        slip.bytes = portText(ReceiptLines(doc, in, client, {}), 0);
        slip.missingFooter = e.message();
    }
    return slip;
}
