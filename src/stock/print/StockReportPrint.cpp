/*
 * Paints two kinds of stock report through PageWriter, with positions and widths in inches.
 * PrintStockList and PrintAverageSales hand the print target a job name, the A4 portrait layout
 * and a lambda that does the drawing when the target supplies a device. Each table keeps its
 * columns in one static list that serves both headings and rows, so the two stay aligned. The
 * stock lists break a page when the next line would not fit, while the average sales report breaks
 * after a fixed count of rows.
 */
#include "StockReportPrint.h"

#include "core/print/PageWriter.h"
#include "core/print/PrintTarget.h"

#include <QPagedPaintDevice>

namespace {

using Align = PageWriter::Align;

const QString kArial = QStringLiteral("Arial");

struct Column {
    QString heading;
    double width;
    Align align;
};

// One row of cells on the current line, from left.
void printRow(PageWriter &w, double left, const QList<Column> &columns, const QStringList &cells)
{
    // Each cell starts where the previous column's width ends: with left 0.5 and widths 0.75 and
    // 1.1, the third cell starts at 2.35. The loop runs over the columns, so a row with too few
    // cells prints blanks, because value(i) gives an empty string past the end.
    double x = left;
    for (int i = 0; i < columns.size(); ++i) {
        w.printCell(x, columns[i].width, cells.value(i), columns[i].align, false);
        x += columns[i].width;
    }
}

// --- stock list and out-of-stock list: A4 portrait, margins of 12.7 mm ---------------

constexpr double kListMargin = 0.5;

const QList<Column> &listColumns()
{
    // The widths add up to 7.27; with the 0.5 margin the table ends at 7.77, which is the 8.27
    // inch width of A4 less the same margin. Widening a column means narrowing another. Cells are
    // matched by position, so a new order here needs the same order in paintStockList.
    static const QList<Column> columns = {
        {QStringLiteral("Stock No"), 0.75, Align::Left},
        {QStringLiteral("LM Stock No"), 1.1, Align::Left},
        {QStringLiteral("Stock Description"), 2.75, Align::Left},
        {QStringLiteral("Barcode"), 1.3, Align::Left},
        {QStringLiteral("Qty"), 0.65, Align::Right},
        {QStringLiteral("HQ Qty Left"), 0.72, Align::Right},
    };
    return columns;
}

void listRow(PageWriter &w, const QStringList &cells)
{
    printRow(w, kListMargin, listColumns(), cells);
}

void listHeadings(PageWriter &w, bool outOfStock)
{
    QStringList headings;
    for (const Column &c : listColumns())
        headings << c.heading;
    // Only the heading is blanked. The column stays, so the other cells keep their places, and the
    // rows still print their hqQtyLeft.
    if (outOfStock)
        headings.last().clear(); // the out-of-stock list has no quantity left
    w.setFont(kArial, 9, true);
    listRow(w, headings);
    w.newLine();
    // Bold is for the headings alone; the rows that follow use the font left here.
    w.setBold(false);
}

void paintStockList(QPagedPaintDevice &device, const QList<StockListRow> &rows, bool outOfStock, const QString &title)
{
    PageWriter w(device);
    w.setFont(kArial, 12, true);
    w.startPage(kListMargin);
    QFont underlined = w.font();
    underlined.setUnderline(true);
    w.painter().setFont(underlined);
    w.printLeft(kListMargin, title);
    w.newLine(2);
    listHeadings(w, outOfStock);
    const double bottom = w.pageHeight() - kListMargin;
    for (const StockListRow &r : rows) {
        // Tested before the row is drawn, so no row crosses the bottom margin. With a bottom of
        // 11.19 and a line height of 0.15, a row at 11.05 would end at 11.20 and moves to the next
        // page.
        if (w.y() + w.lineHeight() > bottom) {
            w.newPage();
            w.setFont(kArial, 9, true);
            w.startPage(kListMargin);
            listHeadings(w, outOfStock);
        }
        listRow(w, {QString::number(r.nr), r.lmStockNo, r.description, r.barcode, r.qty.toString(), r.hqQtyLeft});
        w.newLine();
    }
}

// --- average sales per month: margins of a quarter inch, 62 rows a page ---------------

constexpr double kAverageMargin = 0.25;
constexpr double kAverageTableLeft = 0.3;

const QList<Column> &averageColumns()
{
    static const QList<Column> columns = {
        {QStringLiteral("Stock No"), 0.8, Align::Left},
        {QStringLiteral("LM Stock No"), 1.0, Align::Left},
        {QStringLiteral("Description"), 2.4, Align::Left},
        {QStringLiteral("Average Sales per Mnth"), 1.5, Align::Left},
        {QStringLiteral("Stock Level"), 0.8, Align::Left},
        {QStringLiteral("Latest Cost"), 0.8, Align::Left},
    };
    return columns;
}

void averageRow(PageWriter &w, const QStringList &cells)
{
    printRow(w, kAverageTableLeft, averageColumns(), cells);
}

void paintAverageSales(QPagedPaintDevice &device, const QList<AverageSalesRow> &rows, int months,
                       const QStringList &clientLines)
{
    PageWriter w(device);
    w.setFont(kArial, 9, true);
    w.startPage(kAverageMargin);
    for (const QString &line : clientLines) {
        w.printLeft(kAverageMargin, line);
        w.newLine();
    }
    w.newLine(2);
    w.printLeft(kAverageMargin, QStringLiteral("Print average sales per month"));
    w.newLine(2);
    w.setBold(false);
    QStringList headings;
    for (const Column &c : averageColumns())
        headings << c.heading;
    averageRow(w, headings);
    w.newLine();
    int onPage = 0;
    for (const AverageSalesRow &r : rows) {
        // The test comes before the row, so the 63rd row opens page two and exactly 62 rows leave
        // no empty page behind them. The headings are not repeated.
        if (onPage == kAverageSalesRowsPerPage) {
            w.newPage();
            w.startPage(kAverageMargin);
            onPage = 0;
        }
        // The line is advanced before the row, not after it, which leaves one blank line between
        // the headings and the first row.
        w.newLine();
        averageRow(w, {QString::number(r.nr), r.lmStockNo, r.description, AverageSalesText(r.sold, months),
                       GeneralNumberText(r.qty.toDouble()), LatestCostText(r.costPrice)});
        ++onPage;
    }
}

} // namespace

QString StockListTitle(bool outOfStock, const QString &dateText)
{
    return (outOfStock ? QStringLiteral("Out of stock List for ") : QStringLiteral("Stock List for ")) + dateText;
}

void PrintStockList(PrintTarget &target, const QList<StockListRow> &rows, bool outOfStock, const QString &dateText)
{
    const QString title = StockListTitle(outOfStock, dateText);
    // The job name carries no date; the dated title goes on the page. The lambda refers to the
    // local title, so it may be used only while print() is running.
    target.print(outOfStock ? QStringLiteral("Out of stock List") : QStringLiteral("Stock List"), A4PortraitLayout(),
                 [&](QPagedPaintDevice &device) { paintStockList(device, rows, outOfStock, title); });
}

void PrintAverageSales(PrintTarget &target, const QList<AverageSalesRow> &rows, int months,
                       const QStringList &clientLines)
{
    target.print(QStringLiteral("Average sales per month"), A4PortraitLayout(),
                 [&](QPagedPaintDevice &device) { paintAverageSales(device, rows, months, clientLines); });
}
