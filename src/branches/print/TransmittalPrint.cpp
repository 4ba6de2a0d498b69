/*
 * Lays a filled TransmittalSheet out on paper. PrintTransmittalSheet sets up the page and hands
 * the target a callback, and DrawTransmittalSheet does the drawing on the device it is given. Row
 * and Headings share the column tables, so the headings stand over their values.
 */
#include "TransmittalPrint.h"

#include "core/print/PageWriter.h"
#include "core/print/PrintTarget.h"

#include <QPageLayout>
#include <QPageSize>

namespace {

constexpr double kMargin = 0.25;
constexpr int kRowsPerPage = 45;
// Left edges and widths go by the same index; Row walks both with a fixed count of four.
const double kColumns[] = {0.3, 1.3, 2.3, 4.3};
const double kWidths[] = {1.0, 1.0, 2.0, 1.5};

void Row(PageWriter &w, const QStringList &cells)
{
    // value(i) gives an empty string past the end of the list, so a short row prints blanks.
    for (int i = 0; i < 4; ++i)
        w.printCell(kColumns[i], kWidths[i], cells.value(i), PageWriter::Align::Left, false);
    w.newLine();
}

void Headings(PageWriter &w)
{
    Row(w, {QStringLiteral("Stock No"), QStringLiteral("LM Stock No"), QStringLiteral("Description"), QString()});
}

} // namespace

void DrawTransmittalSheet(QPagedPaintDevice &device, const TransmittalSheet &sheet)
{
    PageWriter w(device);
    w.setFont(QStringLiteral("Arial"), 9, true);
    w.startPage(kMargin);
    for (const QString &line : sheet.letterhead) {
        w.printLeft(kMargin, line);
        w.newLine();
    }
    w.newLine(2);
    w.printLeft(kMargin, QStringLiteral("Branch Stock Transmittal sheet"));
    w.newLine(3);
    w.printLeft(kMargin, QStringLiteral("For Branch ") + sheet.branchName + QStringLiteral(" on Date ") + QString::number(sheet.date));
    w.newLine();
    w.setBold(false);
    w.newLine(2);
    Headings(w);
    // The letterhead counts against the first page: with 5 lines the counter starts at 5, the 40th
    // row brings it to 45, and the 41st makes 46 and starts a new page.
    int counter = int(sheet.letterhead.size());
    for (const TransmittalRow &r : sheet.rows) {
        if (++counter > kRowsPerPage) {
            w.newPage();
            w.startPage(kMargin);
            Headings(w);
            counter = 0;
        }
        Row(w, {r.stockNo, r.lmStockNo, r.description, r.qty});
    }
    w.newLine(2);
    w.printLeft(kMargin, QStringLiteral("Signed HQ ________________ "));
    w.newLine(3);
    w.printLeft(kMargin, QStringLiteral("Received Branch ________________ "));
}

void PrintTransmittalSheet(PrintTarget &target, const TransmittalSheet &sheet)
{
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(kMargin, kMargin, kMargin, kMargin),
                             QPageLayout::Inch);
    // The callback holds sheet by reference, so the sheet must live until the target has finished
    // drawing.
    target.print(QStringLiteral("Branch Stock Transmittal sheet"), layout, [&](QPagedPaintDevice &d) { DrawTransmittalSheet(d, sheet); });
}
