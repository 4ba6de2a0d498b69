/*
 * Prints item labels with a name, a price and a barcode on a paged device. The work is split in
 * two: PrepareLabelSheet has zint encode each distinct barcode and gathers the messages for the
 * user, and PaintLabelSheet then draws the finished sheet without encoding anything. A caller can
 * therefore look at the notices of PrepareLabels before it hands the run to PrintLabelRun, while
 * PrintLabels does both in one go. Symbols are found by the barcode text exactly as the row holds
 * it, and layouts are in millimetres until LabelPainter converts them to device units.
 */
#include "LabelPrint.h"

#include "core/TextUtils.h"
#include "core/print/PrintTarget.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <zint.h>

#include <QSet>

#include <cmath>
#include <memory>

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kSmallestPoints = 5.0;
constexpr double kCodeTextMm = 3.0; // room under the bars for the code in figures

// The digit that brings the weighted sum up to a multiple of ten, with weights 1 and 3 in turn;
// firstTimesThree tells which comes first. 123456789012 starting with weight 1 sums to 92 and
// gives 8. The outer % 10 turns 10 into 0 when the sum is already a multiple. The text must hold
// digits only, since digitValue gives -1 for anything else.
int checkDigit(const QString &digits, bool firstTimesThree)
{
    int sum = 0;
    for (int i = 0; i < digits.size(); ++i) {
        const int d = digits.at(i).digitValue();
        sum += ((i % 2 == 0) == firstTimesThree) ? d * 3 : d;
    }
    return (10 - sum % 10) % 10;
}

// Compares with '0' to '9' because QChar's own digit test also accepts digits of other scripts.
// Empty text is refused, so IsEanCode may take the last character.
bool allDigits(const QString &code)
{
    for (const QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !code.isEmpty();
}

struct SymbolDeleter {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

// zint's bars for the data, or its refusal in error.
std::optional<BarcodeSymbol> encode(const QString &code, const QString &data, int symbology, QString *error)
{
    // Frees the symbol on both ways out. The bars belong to it, so they are copied into
    // BarcodeSymbol before the return.
    std::unique_ptr<zint_symbol, SymbolDeleter> s(ZBarcode_Create());
    s->symbology = symbology;
    s->input_mode = UNICODE_MODE;
    s->show_hrt = 0; // the code in figures is drawn by the label itself
    // The blank margins a scanner needs beside the bars become part of the symbol's width, so they
    // take up room in the bar box as well.
    s->output_options |= BARCODE_QUIET_ZONES;
    const QByteArray utf8 = data.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(), reinterpret_cast<const unsigned char *>(utf8.constData()),
                                                     static_cast<int>(utf8.size()), 0);
    // Codes below ZINT_ERROR are warnings: the symbol was still made and is used.
    if (rc >= ZINT_ERROR || !s->vector) {
        *error = QString::fromLatin1(s->errtxt);
        return std::nullopt;
    }
    BarcodeSymbol symbol;
    symbol.code = code;
    symbol.kind = symbology == BARCODE_EANX ? QStringLiteral("EAN-13") : QStringLiteral("Code 128");
    // Size and bars stay in zint's own units; LabelPainter::bars scales them to the box.
    symbol.size = QSizeF(s->vector->width, s->vector->height);
    for (const zint_vector_rect *r = s->vector->rectangles; r; r = r->next)
        symbol.bars.append(QRectF(r->x, r->y, r->width, r->height));
    return symbol;
}

// Converts millimetres on the label to device units and does the drawing. The two directions have
// their own factor, as a printer's resolution may differ between them; 203 dpi is about 8 dots per
// mm. It keeps references, so the device and the painter must outlive it.
class LabelPainter {
public:
    LabelPainter(QPagedPaintDevice &device, QPainter &painter)
        : m_device(device), m_painter(painter), m_dpmX(device.logicalDpiX() / kMmPerInch),
          m_dpmY(device.logicalDpiY() / kMmPerInch)
    {
    }

    QRectF rect(double left, double top, const LabelBox &b) const
    {
        return QRectF((left + b.left) * m_dpmX, (top + b.top) * m_dpmY, b.width * m_dpmX, b.height * m_dpmY);
    }

    // The text in its box: smaller down to 5 points when too wide, cut with "..." beyond that.
    void text(const QRectF &box, const QString &text, const QString &family, double points, bool bold,
              Qt::Alignment align)
    {
        if (text.isEmpty() || box.isEmpty())
            return;
        QFont font(family);
        font.setStyleHint(QFont::SansSerif);
        font.setBold(bold);
        font.setPointSizeF(points);
        // Measured for the print device, because the same font has another width in the screen's
        // units.
        double width = QFontMetricsF(font, &m_device).horizontalAdvance(text);
        if (width > box.width()) {
            // Text 50 wide in a box of 40 goes from 10 points to 10 * 40 / 50 * 0.98 = 7.84. The 2
            // % to spare is there because width does not shrink exactly in step with the point
            // size.
            font.setPointSizeF(std::max(kSmallestPoints, points * box.width() / width * 0.98));
            width = QFontMetricsF(font, &m_device).horizontalAdvance(text);
        }
        const QString shown = QFontMetricsF(font, &m_device).elidedText(text, Qt::ElideRight, box.width());
        m_painter.setFont(font);
        m_painter.drawText(box, align.toInt() | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

    // Width and height are stretched separately to fill the box; in these linear codes only the
    // widths carry data. An empty size is turned away first, as it would be a divisor.
    void bars(const QRectF &box, const BarcodeSymbol &symbol)
    {
        if (!symbol.drawn() || symbol.size.isEmpty())
            return;
        const double sx = box.width() / symbol.size.width();
        const double sy = box.height() / symbol.size.height();
        for (const QRectF &b : symbol.bars)
            m_painter.fillRect(QRectF(box.left() + b.x() * sx, box.top() + b.y() * sy, b.width() * sx, b.height() * sy),
                               Qt::black);
    }

    double mmY(double mm) const { return mm * m_dpmY; }

private:
    QPagedPaintDevice &m_device;
    QPainter &m_painter;
    double m_dpmX;
    double m_dpmY;
};

void paintLabel(LabelPainter &p, const LabelSheet &sheet, const LabelFields &fields, double left, double top)
{
    const LabelLayout &l = sheet.layout;
    QRectF barBox = p.rect(left, top, l.barcode);
    // Texts as a device may take them: no stored text sends a label printer a command.
    if (l.showCode && !fields.barcode1.isEmpty()) {
        // The figures take 3 mm, but no more than a third of the box: one 6 mm high gives them 2
        // mm. That strip is cut off barBox before the bars are drawn, so the two do not overlap.
        const double room = std::min(p.mmY(kCodeTextMm), barBox.height() / 3);
        const QRectF codeBox(barBox.left(), barBox.bottom() - room, barBox.width(), room);
        barBox.setBottom(codeBox.top());
        p.text(codeBox, DeviceText(fields.barcode1), l.name.font, 7, false, Qt::AlignHCenter);
    }
    // Looked up by the stored barcode and not by its DeviceText form, because PrepareLabelSheet
    // uses the stored text as the key.
    const auto symbol = sheet.symbols.constFind(fields.barcode1);
    if (symbol != sheet.symbols.constEnd())
        p.bars(barBox, *symbol);
    p.text(p.rect(left, top, l.name.box), DeviceText(fields.name), l.name.font, l.name.points, l.name.bold,
           l.name.align);
    p.text(p.rect(left, top, l.price.box), DeviceText(fields.price), l.price.font, l.price.points, l.price.bold,
           l.price.align);
}

} // namespace

// Accepts 13 digits, or 12 as in UPC-A, when the last one is the right check digit. The 12-digit
// form lacks the leading 0, so its weights start with 3 instead of 1.
bool IsEanCode(const QString &code)
{
    if (!allDigits(code))
        return false;
    const int last = code.back().digitValue();
    if (code.size() == 13)
        return checkDigit(code.left(12), false) == last;
    if (code.size() == 12)
        return checkDigit(code.left(11), true) == last;
    return false;
}

// Returns a symbol with its code set in every case; when nothing could be encoded it has no bars
// and notice says why. An empty notice means the code was drawn as asked for. notice must not be
// null.
BarcodeSymbol EncodeBarcode(const QString &code, LabelSymbology symbology, QString *notice)
{
    notice->clear();
    if (FirstControlCharacter(code) >= 0) {
        *notice = QStringLiteral("The barcode \"%1\" holds a control character, which a scanner would type as a key; "
                                 "its labels were printed without bars.")
                      .arg(DeviceText(code));
        BarcodeSymbol none;
        none.code = code;
        return none;
    }
    QString error;
    const bool ean = IsEanCode(code);
    // Auto takes this branch only for a valid EAN code, and other codes go straight to Code 128
    // without a notice. With Ean13 demanded, an unfit code also comes here and falls back to Code
    // 128 with one.
    if (symbology == LabelSymbology::Ean13 || (symbology == LabelSymbology::Auto && ean)) {
        // A 12-digit UPC-A is the EAN-13 with a leading 0: the same bars.
        const QString data = code.size() == 12 ? QLatin1Char('0') + code : code;
        if (ean) {
            if (auto s = encode(code, data, BARCODE_EANX, &error))
                return *s;
        } else {
            error = QStringLiteral("it is not 12 or 13 digits with a right check digit");
        }
        // The fallback encodes the code as given, without the added 0. If this fails too, error
        // now holds the Code 128 reason, and control runs on to the notice about labels without
        // bars.
        if (auto s = encode(code, code, BARCODE_CODE128, &error)) {
            *notice = QStringLiteral("The barcode \"%1\" cannot be drawn as EAN-13 (%2); it was printed as Code 128.")
                          .arg(code, error);
            return *s;
        }
    } else if (auto s = encode(code, code, BARCODE_CODE128, &error)) {
        return *s;
    }
    *notice = code.isEmpty() ? QStringLiteral("An item has no barcode; its labels were printed without bars.")
                             : QStringLiteral("The barcode \"%1\" cannot be drawn (%2); its labels were printed without bars.")
                                   .arg(code, error);
    BarcodeSymbol none;
    none.code = code;
    return none;
}

// The narrowest bar's share of the symbol's width, margins included, applied to the box: 2 of 200
// units in a 40 mm box is 0.4 mm. 0 means there are no bars to measure, and narrowBarsNotice
// passes over it.
double NarrowestBarMm(const BarcodeSymbol &symbol, double boxWidthMm)
{
    if (!symbol.drawn() || symbol.size.isEmpty() || symbol.bars.isEmpty())
        return 0;
    double narrowest = symbol.bars.constFirst().width();
    for (const QRectF &bar : symbol.bars)
        narrowest = std::min(narrowest, bar.width());
    return boxWidthMm * narrowest / symbol.size.width();
}

namespace {

// "Bars narrower than 0.25 mm ...: "Desk lamp" (0.11 mm), ... A bar box 96 mm wide ..."
QString narrowBarsNotice(const LabelSheet &sheet)
{
    constexpr int kNamed = 10;
    QStringList named;
    QSet<QString> seen;
    double widest = 0; // the box that prints every code at the least bar width
    int narrow = 0;
    for (const LabelFields &f : sheet.rows) {
        // Rows with the same barcode are reported once, under the name of the first.
        if (seen.contains(f.barcode1))
            continue;
        seen.insert(f.barcode1);
        const double bar = NarrowestBarMm(sheet.symbols.value(f.barcode1), sheet.layout.barcode.width);
        if (bar <= 0 || bar >= kNarrowestScannableBarMm)
            continue;
        ++narrow;
        // Bar width grows in step with the box. At a least width of 0.25 mm, bars of 0.1 mm in a
        // 40 mm box need 40 * 0.25 / 0.1 = 100 mm; the largest such width suits all the codes.
        widest = std::max(widest, sheet.layout.barcode.width * kNarrowestScannableBarMm / bar);
        if (named.size() < kNamed)
            named << QStringLiteral("\"%1\" (%2, %3 mm)").arg(DeviceText(f.name), DeviceText(f.barcode1)).arg(bar, 0, 'f', 2);
    }
    if (narrow == 0)
        return {};
    // narrow goes on counting after the tenth name, so 13 narrow codes give ten names and "and 3
    // more".
    if (narrow > kNamed)
        named << QStringLiteral("and %1 more").arg(narrow - kNamed);
    return QStringLiteral("The bars of these items are narrower than %1 mm, which a scanner may not read from a label "
                          "printer's dots: %2. A layout whose bar box ([Barcode1] Width) is at least %3 mm wide prints "
                          "them readably.")
        .arg(kNarrowestScannableBarMm)
        .arg(named.join(QStringLiteral(", ")))
        .arg(std::ceil(widest));
}

} // namespace

LabelSheet PrepareLabelSheet(const LabelLayout &layout, const QList<LabelFields> &rows)
{
    LabelSheet sheet;
    sheet.layout = layout;
    sheet.rows = rows;
    for (const LabelFields &f : rows) {
        if (sheet.symbols.contains(f.barcode1))
            continue;
        QString notice;
        // A code that could not be encoded is stored too, so it is not tried again and its notice
        // appears once, however many rows share it.
        sheet.symbols.insert(f.barcode1, EncodeBarcode(f.barcode1, layout.symbology, &notice));
        if (!notice.isEmpty())
            sheet.notices << notice;
    }
    // Has to come last: it reads the layout, the rows and the finished symbols from the sheet.
    sheet.narrowBars = narrowBarsNotice(sheet);
    return sheet;
}

// The margins are zero, so the layout's millimetres count from the edge of the page.
QPageLayout LabelPageLayout(const LabelLayout &layout)
{
    return QPageLayout(QPageSize(QSizeF(layout.pageWidth, layout.pageHeight), QPageSize::Millimeter),
                       QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
}

void PaintLabelSheet(QPagedPaintDevice &device, const LabelSheet &sheet)
{
    QPainter painter(&device);
    if (!painter.isActive())
        return; // the print target reports the device's failure
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::black);
    LabelPainter p(device, painter);
    const LabelLayout &l = sheet.layout;
    const int perPage = l.rowsPerPage();
    for (int r = 0; r < sheet.rows.size(); ++r) {
        // A new page starts before each full multiple of perPage except row 0, as the device
        // begins with a page of its own. With 8 rows a page, 20 rows break before rows 8 and 16.
        // perPage must be at least 1, since it divides.
        if (r > 0 && r % perPage == 0)
            device.newPage();
        const double top = l.labelTop(r % perPage);
        // One entry fills a whole row of labels: the same item is repeated in every column.
        for (int c = 0; c < l.columns; ++c)
            paintLabel(p, sheet, sheet.rows.at(r), l.labelLeft(c), top);
    }
}

namespace {
// The drawing function holds the sheet by reference, so it must run while the caller's sheet still
// exists.
void PrintLabelSheet(PrintTarget &target, const LabelSheet &sheet)
{
    target.print(QStringLiteral("Barcode Labels"), LabelPageLayout(sheet.layout),
                 [&sheet](QPagedPaintDevice &device) { PaintLabelSheet(device, sheet); });
}
} // namespace

QStringList PrintLabelRows(PrintTarget &target, const LabelLayout &layout, const QList<LabelFields> &rows)
{
    const LabelSheet sheet = PrepareLabelSheet(layout, rows);
    PrintLabelSheet(target, sheet);
    return sheet.notices;
}

// The layout is chosen first because its symbology and the width of its bar box decide how the
// codes are encoded and which bars count as narrow. Nothing is printed here.
LabelRun PrepareLabels(const QString &startFolder, const LabelSettings &settings, const QList<LabelFields> &rows)
{
    const LabelLayoutChoice choice = ChooseLabelLayout(startFolder, LabelProjectName(settings), settings.twoColumns);
    LabelRun run;
    run.layoutNotice = choice.notice;
    run.sheet = PrepareLabelSheet(choice.layout, rows);
    run.notices = run.sheet.notices;
    run.narrowBars = run.sheet.narrowBars;
    return run;
}

// Prints the sheet as it was prepared, so the labels match the notices already in the run.
void PrintLabelRun(PrintTarget &target, const LabelRun &run)
{
    PrintLabelSheet(target, run.sheet);
}

LabelRun PrintLabels(PrintTarget &target, const QString &startFolder, const LabelSettings &settings,
                     const QList<LabelFields> &rows)
{
    LabelRun run = PrepareLabels(startFolder, settings, rows);
    PrintLabelRun(target, run);
    return run;
}
