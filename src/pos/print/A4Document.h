#pragma once
// The A4 document of a sale (invoice, debtor invoice, quotation, lay-buy
// statement) and the receipt printed through the printer driver, drawn on a page.

#include "A4Frame.h"
#include "PrintDocument.h"

#include <QPageLayout>
#include <QStringList>

class IniFile;
class PageWriter;

struct A4Content {
    PrintDocument doc;
    PrintInputs in;
    bool debtor = false; // booked to a debtor account, not the cash debtor
    A4Settings settings; // Vat 0: one amount column, no VAT in the totals
    A4SideFiles files;
};

// Reads the side files in the order the page needs them ("logo.bmp", "client.txt",
// "footer.txt"); FileError names the first one missing.
A4Content PrepareA4(const PrintDocument &doc, const PrintInputs &in, const IniFile &settings, const QString &startFolder);

// The title the document prints under.
QString A4Title(const A4Content &c);

void PaintA4Document(PageWriter &w, const A4Content &c);

// The driver receipt: Arial 9 point, 0.25 inch margins, one text line per line.
void PaintDriverReceipt(PageWriter &w, const QStringList &lines);
// A receipt roll page (80 mm wide, or wider for long lines) long enough for the lines.
QPageLayout DriverReceiptLayout(const QStringList &lines);
