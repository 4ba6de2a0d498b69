#pragma once
// The receipt: plain text for a receipt printer's port, and the same lines for
// the receipt printed through the printer driver.

#include "PrintDocument.h"

#include <QByteArray>
#include <QStringList>

// The receipt's lines without the paper feed. forDriver adds the empty line the
// driver receipt has between the client details and "Invoice By: ". Control
// characters in any text are replaced (DeviceText), so none reaches the printer.
QStringList ReceiptLines(const PrintDocument &doc, const PrintInputs &in, const QStringList &clientLines,
                         const QStringList &footerLines, bool forDriver = false);

// The receipt text for the port: every line ends with CR LF, six empty lines feed
// the paper at the end. Single-byte text (Latin-1; other characters print as "?").
QByteArray ReceiptSlip(const PrintDocument &doc, const PrintInputs &in, const QStringList &clientLines,
                       const QStringList &footerLines);
// The same, reading "client.txt" and "footer.txt" from the start folder (FileError when missing).
QByteArray ReceiptSlip(const PrintDocument &doc, const PrintInputs &in, const QString &startFolder);

// The receipt as far as it goes: a missing "footer.txt" stops it where the footer
// is read, so the text up to there (without footer and paper feed) still goes out
// and missingFooter holds the file's error. A missing "client.txt" stops it before
// its first line (FileError).
struct ReceiptSlipText {
    QByteArray bytes;
    QString missingFooter;
};
ReceiptSlipText ReadReceiptSlip(const PrintDocument &doc, const PrintInputs &in, const QString &startFolder);
