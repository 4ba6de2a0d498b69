#pragma once
// A page report drawn by code the way the documents are specified: positions in
// inches from the paper's left and top edges, a current line whose baseline moves
// down by the current font's line height, text placed left, centred or right at a
// position, and table cells boxed on all four sides.
//
//   PageWriter w(device);
//   w.setFont(QStringLiteral("Arial"), 10, true);
//   w.startPage(0.5);
//   w.printLeft(4.75, QStringLiteral("INVOICE"));
//   w.newLine();

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

class QImage;
class QPagedPaintDevice;
class QPaintDevice;

class PageWriter {
public:
    enum class Align { Left, Center, Right };

    // Begins painting on the device (a PDF writer, a printer).
    explicit PageWriter(QPagedPaintDevice &device);
    ~PageWriter();
    PageWriter(const PageWriter &) = delete;
    PageWriter &operator=(const PageWriter &) = delete;

    // False when the device refused to start (an unwritable file, a printer gone):
    // drawing then does nothing and the print target reports the failure.
    bool active() const { return m_painter.isActive(); }
    QPainter &painter() { return m_painter; }

    void setFont(const QString &family, double points, bool bold = false, bool italic = false);
    void setFontSize(double points);
    void setBold(bool on);
    const QFont &font() const { return m_font; }

    // The current line's baseline, in inches from the top edge.
    double y() const { return m_y; }
    // Puts the current line at y (its baseline).
    void moveTo(double yInches) { m_y = yInches; }
    // Puts the first line of the page so that its text begins at the top margin.
    void startPage(double topMargin);
    void newLine(int count = 1);
    // The distance between two lines of the current font, in inches.
    double lineHeight() const;
    // The same for a font on any device (to size a page before it is drawn).
    static double LineHeight(const QFont &font, const QPaintDevice &device);

    void printLeft(double x, const QString &text);
    void printCenter(double x, const QString &text);
    void printRight(double x, const QString &text);
    double textWidth(const QString &text) const;

    // One cell of a table row on the current line, from x to x + width. Text wider
    // than the cell is drawn smaller, down to 5 points, and cut with "..." beyond that.
    void printCell(double x, double width, const QString &text, Align align, bool boxed);

    // The picture stretched into the rectangle (inches).
    void drawImage(const QRectF &inches, const QImage &image);

    void newPage();
    int pageNumber() const { return m_page; }
    double pageWidth() const;
    double pageHeight() const;

private:
    double px(double inches) const { return inches * m_dpiX; }
    double py(double inches) const { return inches * m_dpiY; }
    void applyFont();

    QPagedPaintDevice &m_device;
    QPainter m_painter;
    QFont m_font;
    double m_dpiX;
    double m_dpiY;
    double m_y = 0;
    int m_page = 1;
};
