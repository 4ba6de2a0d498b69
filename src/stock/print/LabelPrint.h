#pragma once
// Sheets of barcode labels drawn on pages: each row of labels repeats one item's
// three fields in every column; rows fill a page from the top and go on to the
// next. Bars are encoded by zint as real symbols (EAN-13 or Code 128) before the
// print job starts, so the job only paints.

#include "stock/BarcodeLabels.h"
#include "stock/LabelLayout.h"

#include <QHash>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

class PrintTarget;
class QPagedPaintDevice;

// The bars of one code in the symbol's own units (quiet zones included).
struct BarcodeSymbol {
    QString code;
    QString kind; // "EAN-13" or "Code 128"; empty when the code could not be drawn
    QList<QRectF> bars;
    QSizeF size;
    bool drawn() const { return !kind.isEmpty(); }
};

// True for 13 digits whose last is the EAN check digit of the first twelve, and
// for 12 digits with a right UPC-A check digit (an EAN-13 with a leading 0).
bool IsEanCode(const QString &code);

// Encodes the code in the symbology asked for (Auto: EAN-13 for an EAN code,
// Code 128 otherwise). A code the symbology refuses is drawn as Code 128 instead,
// and one Code 128 refuses too (an empty code, characters outside Latin-1) is not
// drawn; notice then says what happened. A code holding a control character is
// never drawn: a scanner would type it into the till as a key (Enter, Escape).
BarcodeSymbol EncodeBarcode(const QString &code, LabelSymbology symbology, QString *notice);

// Bars narrower than this do not scan when printed: a thermal label printer's dot
// at 203 dpi is 0.125 mm, and two dots are the least a scanner reads reliably.
constexpr double kNarrowestScannableBarMm = 0.25;
// The narrowest bar of the symbol when its bars fill a box this wide (mm).
double NarrowestBarMm(const BarcodeSymbol &symbol, double boxWidthMm);

struct LabelSheet {
    LabelLayout layout;
    QList<LabelFields> rows;
    QHash<QString, BarcodeSymbol> symbols; // by code
    QStringList notices;                   // one per code drawn otherwise than asked
    // Names the items whose bars are narrower than kNarrowestScannableBarMm in the
    // layout's bar box, and the box width that would print them all; else empty.
    QString narrowBars;
};
LabelSheet PrepareLabelSheet(const LabelLayout &layout, const QList<LabelFields> &rows);

// The paper of the layout.
QPageLayout LabelPageLayout(const LabelLayout &layout);
void PaintLabelSheet(QPagedPaintDevice &device, const LabelSheet &sheet);

// Prepares and prints the rows as one job titled "Barcode Labels"; returns the
// notices. Raises PrintError (a printer gone, a file that cannot be written).
QStringList PrintLabelRows(PrintTarget &target, const LabelLayout &layout, const QList<LabelFields> &rows);

// A run of labels with the layout the settings choose from the start folder (the
// built-in one when its file is not there).
struct LabelRun {
    QString layoutNotice; // says that the built-in layout was used, else empty
    QStringList notices;  // codes drawn otherwise than the layout asks
    QString narrowBars;   // items whose bars may not scan (LabelSheet::narrowBars)
    LabelSheet sheet;
};
// The run prepared (layout read, bars encoded): its notices can be shown before
// it prints. Raises FileError for a layout file that cannot be used.
LabelRun PrepareLabels(const QString &startFolder, const LabelSettings &settings, const QList<LabelFields> &rows);
// Prints a prepared run as one job titled "Barcode Labels". Raises PrintError.
void PrintLabelRun(PrintTarget &target, const LabelRun &run);
// Both at once. Raises FileError and PrintError.
LabelRun PrintLabels(PrintTarget &target, const QString &startFolder, const LabelSettings &settings,
                     const QList<LabelFields> &rows);
