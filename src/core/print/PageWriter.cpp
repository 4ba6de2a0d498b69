/*
 * Draws text, table cells and images at positions given in inches, converting them to device units
 * with the device's own resolution. The constructor starts the painter and the destructor ends it,
 * so the device must outlive the writer. Font changes go to m_font and from there to the painter,
 * and measuring uses the same m_font, so widths and line heights match what is drawn. If painting
 * could not start, drawing is skipped while positions and page numbers still advance.
 */
#include "PageWriter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>

namespace {

// Lines sit a little apart, so boxed rows do not touch their text.
constexpr double kLineSpread = 1.15;
// Space between a cell's border and its text.
constexpr double kCellInset = 0.04;
constexpr double kSmallestCellPoints = 5.0;
constexpr double kBorderWidth = 0.008; // inches

} // namespace

PageWriter::PageWriter(QPagedPaintDevice &device)
    : m_device(device),
      m_dpiX(device.logicalDpiX()),
      m_dpiY(device.logicalDpiY())
{
    m_painter.begin(&device);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPen pen(Qt::black);
    // The pen is set in device units, so borders look alike at any resolution: 0.008 inches is 4.8
    // units at 600 dpi.
    pen.setWidthF(px(kBorderWidth));
    m_painter.setPen(pen);
    setFont(QStringLiteral("Arial"), 10);
}

PageWriter::~PageWriter()
{
    if (m_painter.isActive())
        m_painter.end();
}

void PageWriter::setFont(const QString &family, double points, bool bold, bool italic)
{
    m_font = QFont(family);
    // Where the named face is missing, fontconfig's metric-compatible face or any sans serif.
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setPointSizeF(points);
    m_font.setBold(bold);
    m_font.setItalic(italic);
    applyFont();
}

void PageWriter::setFontSize(double points)
{
    m_font.setPointSizeF(points);
    applyFont();
}

void PageWriter::setBold(bool on)
{
    m_font.setBold(on);
    applyFont();
}

void PageWriter::applyFont()
{
    if (m_painter.isActive())
        m_painter.setFont(m_font);
}

void PageWriter::startPage(double topMargin)
{
    const QFontMetricsF fm(m_font, &m_device);
    // Text is drawn from its baseline, so the font's ascent is added: a 0.5 margin and an ascent
    // of 0.13 put the line at 0.63. Set the font first, since a later change does not move the
    // line.
    m_y = topMargin + fm.ascent() / m_dpiY;
}

void PageWriter::newLine(int count)
{
    m_y += count * lineHeight();
}

double PageWriter::lineHeight() const
{
    return LineHeight(m_font, m_device);
}

double PageWriter::LineHeight(const QFont &font, const QPaintDevice &device)
{
    const QFontMetricsF fm(font, &device);
    return fm.lineSpacing() * kLineSpread / device.logicalDpiY();
}

double PageWriter::textWidth(const QString &text) const
{
    const QFontMetricsF fm(m_font, &m_device);
    return fm.horizontalAdvance(text) / m_dpiX;
}

void PageWriter::printLeft(double x, const QString &text)
{
    if (active())
        m_painter.drawText(QPointF(px(x), py(m_y)), text);
}

void PageWriter::printCenter(double x, const QString &text)
{
    printLeft(x - textWidth(text) / 2, text);
}

void PageWriter::printRight(double x, const QString &text)
{
    printLeft(x - textWidth(text), text);
}

void PageWriter::printCell(double x, double width, const QString &text, Align align, bool boxed)
{
    if (!active())
        return;
    const QFontMetricsF fm(m_font, &m_device);
    const double height = lineHeight();
    const double textHeight = (fm.ascent() + fm.descent()) / m_dpiY;
    // The height left over by the text is split evenly above and below it. A box is exactly one
    // line high, so after newLine() in the same font the next row's box starts where this one
    // ends.
    const double top = m_y - fm.ascent() / m_dpiY - (height - textHeight) / 2;
    if (boxed)
        m_painter.drawRect(QRectF(px(x), py(top), px(width), py(height)));

    const double inner = width - 2 * kCellInset;
    QFont cellFont = m_font;
    QString shown = text;
    const double natural = textWidth(text);
    // The second test keeps an empty text in a cell narrower than its insets from dividing by
    // zero.
    if (natural > inner && natural > 0) {
        // The size shrinks in proportion, with 2% to spare because glyph widths do not scale
        // exactly. A text 1.15 wide in 0.92 goes from 10 to 7.84 points; one 2.0 wide would need
        // 4.5, so it stays at 5 and is cut.
        const double points = std::max(kSmallestCellPoints, m_font.pointSizeF() * inner / natural * 0.98);
        cellFont.setPointSizeF(points);
        const QFontMetricsF small(cellFont, &m_device);
        shown = small.elidedText(text, Qt::ElideRight, px(inner));
    }
    const QFontMetricsF cm(cellFont, &m_device);
    const double shownWidth = cm.horizontalAdvance(shown) / m_dpiX;
    double left = x + kCellInset;
    if (align == Align::Center)
        left = x + (width - shownWidth) / 2;
    else if (align == Align::Right)
        left = x + width - kCellInset - shownWidth;
    // The smaller font holds for this cell alone. m_y is not moved either, so a row's cells share
    // one baseline until the caller calls newLine().
    m_painter.save();
    m_painter.setFont(cellFont);
    m_painter.drawText(QPointF(px(left), py(m_y)), shown);
    m_painter.restore();
}

void PageWriter::drawImage(const QRectF &inches, const QImage &image)
{
    if (!active() || image.isNull())
        return;
    const QRectF target(px(inches.left()), py(inches.top()), px(inches.width()), py(inches.height()));
    m_painter.drawImage(target.normalized(), image);
}

void PageWriter::newPage()
{
    if (active())
        m_device.newPage();
    // The current line stays where it was: call startPage() or moveTo() before printing on the new
    // page.
    ++m_page;
}

double PageWriter::pageWidth() const
{
    // The full sheet, margins included, because positions count from the paper's edges.
    return m_device.pageLayout().fullRect(QPageLayout::Inch).width();
}

double PageWriter::pageHeight() const
{
    return m_device.pageLayout().fullRect(QPageLayout::Inch).height();
}
