#pragma once
// The layout of a sheet of labels, read from a small settings-style file of the
// start folder ("Barcode.rav" for two columns, "BarcodeSingle.rav" for one). All
// sizes are millimetres; a key that is missing keeps the built-in value. The
// format is described in the README:
//
//   [Page]      Width, Height, Left, Top                 (the paper and where the first label starts)
//   [Labels]    Columns, Width, Height, ColumnGap, RowGap
//   [Barcode1]  Left, Top, Width, Height, Symbology (Auto, Code128, EAN13), ShowCode (1/0)
//   [Name]      Left, Top, Width, Height, Font, Size (points), Bold (1/0), Align (Left, Center, Right)
//   [Price]     as [Name]
//
// Positions inside a label are measured from its top-left corner.

#include <QString>
#include <QtCore/qnamespace.h>

enum class LabelSymbology {
    Auto,    // EAN-13 for a code of 13 digits with a right check digit (or a 12-digit UPC), else Code 128
    Code128,
    Ean13,
};

struct LabelBox {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

struct LabelTextStyle {
    LabelBox box;
    QString font = QStringLiteral("Arial");
    double points = 8;
    bool bold = false;
    Qt::Alignment align = Qt::AlignHCenter;
};

struct LabelLayout {
    QString source; // the file read, or empty for the built-in layout
    double pageWidth = 210;
    double pageHeight = 297;
    double left = 10;
    double top = 10;
    int columns = 2;
    double labelWidth = 50;
    double labelHeight = 25;
    double columnGap = 5;
    double rowGap = 0;
    LabelBox barcode;
    LabelSymbology symbology = LabelSymbology::Auto;
    bool showCode = true; // the code in plain figures under the bars
    LabelTextStyle name;
    LabelTextStyle price;

    // Rows of labels that fit on one page (at least 1).
    int rowsPerPage() const;
    // The top-left corner of the label in this row of the page and this column.
    double labelLeft(int column) const { return left + column * (labelWidth + columnGap); }
    double labelTop(int rowOnPage) const { return top + rowOnPage * (labelHeight + rowGap); }
};

// The built-in layout: 50 x 25 mm labels on A4, in two columns or one.
LabelLayout DefaultLabelLayout(bool twoColumns);

// Reads a layout file over the built-in layout of its column count. Raises
// FileError naming the file (and the section and key) when it cannot be read, a
// value is not a number or out of its range, or the labels do not fit the page.
LabelLayout ReadLabelLayout(const QString &path, bool twoColumns);

// The layout for a run: the file of the start folder when it is there, otherwise
// the built-in one and, in notice, a sentence that says so.
struct LabelLayoutChoice {
    LabelLayout layout;
    QString notice;
};
// The sentence of a missing layout file, or empty when the file is there.
QString MissingLabelLayoutNotice(const QString &startFolder, const QString &projectName, bool twoColumns);
LabelLayoutChoice ChooseLabelLayout(const QString &startFolder, const QString &projectName, bool twoColumns);
