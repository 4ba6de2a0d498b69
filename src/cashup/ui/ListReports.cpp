/*
 * Turns a fetched list into rows of text and draws them as a table that flows over pages. The two
 * print functions differ only in what they prepare: the columns, a function giving the texts of
 * row r, the summary and the page layout. DrawList does the drawing for both, called from the
 * callback given to the print target. Texts are matched to columns by position alone, so a change
 * to the columns needs the same change in the row function and the summary.
 */
#include "ListReports.h"

#include "cashup/CashupLists.h"
#include "cashup/InvoiceLists.h"
#include "core/DateCodes.h"
#include "core/Money.h"
#include "core/print/PageWriter.h"
#include "core/print/PrintTarget.h"

#include <QPagedPaintDevice>

#include <functional>
#include <vector>

namespace {

// Used for the left edge, the top and the bottom limit. The column widths have to fit between two
// such margins: the invoice columns add up to 7.40 inches, and A4 portrait leaves 8.27 - 0.8 =
// 7.47.
constexpr double kMargin = 0.4; // inches around the page
const QString kFont = QStringLiteral("Arial");

struct Column {
    QString heading;
    double width; // inches
    PageWriter::Align align;
};

// A banded list: title and headings at the top of every page, the rows, then
// the summary line.
void DrawList(QPagedPaintDevice &device, const QString &title, const std::vector<Column> &columns, int rows,
              const std::function<QStringList(int)> &row, const QStringList &summary)
{
    PageWriter w(device);
    // Draws one line of the table, with x moving right by each column's width. Where there are
    // fewer texts than columns the rest are drawn empty, so a short summary still gets its full
    // row of boxes.
    const auto cells = [&](const QStringList &texts, bool boxed) {
        double x = kMargin;
        for (size_t c = 0; c < columns.size(); ++c) {
            w.printCell(x, columns[c].width, c < size_t(texts.size()) ? texts[int(c)] : QString(), columns[c].align, boxed);
            x += columns[c].width;
        }
        w.newLine();
    };
    // Leaves the plain 7 point font set, which the rows after it rely on.
    const auto heading = [&] {
        w.setFont(kFont, 12, true);
        w.startPage(kMargin);
        w.printLeft(kMargin, title);
        w.newLine(2);
        w.setFont(kFont, 7, true);
        QStringList headings;
        for (const Column &c : columns)
            headings << c.heading;
        cells(headings, true);
        w.setFont(kFont, 7);
    };
    heading();
    const double bottom = w.pageHeight() - kMargin;
    for (int r = 0; r < rows; ++r) {
        // Tested before drawing, so a row is not split: on a page 8.27 inches high, a row that
        // would end below 7.87 goes to a new page under fresh headings.
        if (w.y() + w.lineHeight() > bottom) {
            w.newPage();
            heading();
        }
        cells(row(r), false);
    }
    // Two lines are needed, the blank one and the summary. The bold font is set only after this
    // test, because heading() goes back to the plain one.
    if (w.y() + 2 * w.lineHeight() > bottom) {
        w.newPage();
        heading();
    }
    w.setFont(kFont, 7, true);
    w.newLine();
    cells(summary, true);
}

// Two decimals and no thousands separator, whatever the locale: 1234.5 gives 1234.50.
QString Fixed(Money m)
{
    return QString::number(m.toDouble(), 'f', 2);
}

} // namespace

void PrintCashupList(PrintTarget &target, const CashupList &list)
{
    const auto right = PageWriter::Align::Right;
    const std::vector<Column> columns{
        {QStringLiteral("CU No."), 0.45, right},           {QStringLiteral("CU Date."), 0.65, PageWriter::Align::Left},
        {QStringLiteral("CU By."), 0.75, PageWriter::Align::Left},
        {QStringLiteral("R Cash Tot"), 0.62, right},       {QStringLiteral("R Credit Card Tot"), 0.62, right},
        {QStringLiteral("R Cheques Tot"), 0.62, right},    {QStringLiteral("R Other Tot"), 0.62, right},
        {QStringLiteral("C Cash Tot"), 0.62, right},       {QStringLiteral("C Credit Card Tot"), 0.62, right},
        {QStringLiteral("C Cheques Tot"), 0.62, right},    {QStringLiteral("C Other Tot"), 0.62, right},
        {QStringLiteral("Cash Diff"), 0.62, right},        {QStringLiteral("Crdt Card Diff"), 0.62, right},
        {QStringLiteral("Cheques Diff"), 0.62, right},     {QStringLiteral("Other Diff"), 0.62, right},
        {QString(), 1.15, PageWriter::Align::Left}, // the time it was accepted
    };
    // Gives 16 texts for the 16 columns: number, date and user, four real, four counted and four
    // differences, then the time. Each group of four has to keep the order cash, credit card,
    // cheques, other.
    const auto row = [&](int r) {
        const CashupListRow &c = list.rows[size_t(r)];
        QStringList t{QString::number(c.nr), CodeToText(c.date), c.user};
        for (const Money m : c.real)
            t << CurrencyText(m);
        for (const Money m : c.counted)
            t << CurrencyText(m);
        for (int k = 0; k < 4; ++k)
            t << CurrencyText(c.diff(k));
        t << c.timeStamp;
        return t;
    };
    // Three empty texts put the first total under the fourth column, the real cash.
    QStringList summary{QString(), QString(), QString()};
    for (const Money m : list.totals())
        summary << Fixed(m);
    // The layout has no margins of its own, as DrawList keeps kMargin free itself.
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(), QPageLayout::Inch);
    target.print(list.title, layout, [&](QPagedPaintDevice &device) {
        DrawList(device, list.title, columns, int(list.rows.size()), row, summary);
    });
}

void PrintInvoiceList(PrintTarget &target, const InvoiceList &list)
{
    const auto right = PageWriter::Align::Right;
    const auto left = PageWriter::Align::Left;
    // Other kinds keep the two lay-buy columns without a heading, so the columns after them stay
    // in place.
    const bool layBuys = list.kind == InvoiceListKind::LayBuys;
    const std::vector<Column> columns{
        {QStringLiteral("Brnch/Inv No"), 0.8, left}, {QStringLiteral("Inv Date."), 0.7, left},
        {QStringLiteral("Inv By."), 0.7, left},      {QStringLiteral("Inv Name."), 1.05, left},
        {QStringLiteral("Total Excl."), 0.72, right}, {QStringLiteral("VAT."), 0.62, right},
        {QStringLiteral("Total Incl."), 0.72, right}, {layBuys ? QStringLiteral("Payed") : QString(), 0.62, right},
        {layBuys ? QStringLiteral("Owed") : QString(), 0.62, right}, {QStringLiteral("Ref No"), 0.85, left},
    };
    // Branch 2 and invoice 145 print as 2/145. An amount paid or owed that is not set prints as
    // blank, not as zero.
    const auto row = [&](int r) {
        const InvoiceListRow &i = list.rows[size_t(r)];
        return QStringList{QStringLiteral("%1/%2").arg(i.branchNo).arg(i.invNo), CodeToText(i.invDate), i.invBy, i.clientName,
                           CurrencyText(i.excl), CurrencyText(i.vat), CurrencyText(i.incl),
                           i.payed ? CurrencyText(*i.payed) : QString(), i.owed ? CurrencyText(*i.owed) : QString(), i.refNo};
    };
    // Seven texts for ten columns: the label stands under the client name and the sums under their
    // amounts, and DrawList fills the last three with empty boxes.
    const QStringList summary{QString(), QString(), QString(), QStringLiteral("Total:"), CurrencyText(list.sumExcl),
                              CurrencyText(list.sumVat), CurrencyText(list.sumIncl)};
    target.print(list.title, A4PortraitLayout(), [&](QPagedPaintDevice &device) {
        DrawList(device, list.title, columns, int(list.rows.size()), row, summary);
    });
}
