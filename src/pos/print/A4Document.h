#pragma once
// The A4 document of a sale (invoice, debtor invoice, quotation, lay-buy
// statement) and the receipt printed through the printer driver, drawn on a page.

#include "PrintDocument.h"

#include <QPageLayout>
#include <QStringList>

class IniFile;
class PageWriter;

struct A4Settings {
    double vat = 14;              // 0: one amount column, no VAT in the totals
    QString itemsLayout;          // "Standard" or the layout grouped by comment
    QString commentDescr;         // heading of the comment column
    int lineCount = 27;           // rows on a page before a page break
    double bottomStart = 8.5;     // inches from the top where the totals start
    int footerFontSize = 10;
};
// Raises ConversionError for a VAT or bottom start that is no number.
A4Settings ReadA4Settings(const IniFile &settings);

struct A4Content {
    PrintDocument doc;
    PrintInputs in;
    bool debtor = false; // booked to a debtor account, not the cash debtor
    A4Settings settings;
    QStringList clientLines;
    QStringList footerLines;
    QImage logo;
};

// Reads the side files in the order the page needs them ("logo.bmp", "client.txt",
// "footer.txt"); FileError names the first one missing.
A4Content PrepareA4(const PrintDocument &doc, const PrintInputs &in, const IniFile &settings, const QString &startFolder);

// The title the document prints under.
QString A4Title(const A4Content &c);
// The rectangle (inches) the logo is stretched into.
QRectF LogoRect(const QSize &logoSize);

void PaintA4Document(PageWriter &w, const A4Content &c);

// The driver receipt: Arial 9 point, 0.25 inch margins, one text line per line.
void PaintDriverReceipt(PageWriter &w, const QStringList &lines);
// A receipt roll page (80 mm wide, or wider for long lines) long enough for the lines.
QPageLayout DriverReceiptLayout(const QStringList &lines);
