/*
 * Draws a sale's A4 document and the receipt that goes through the printer driver. PrepareA4
 * gathers the sale, settings and side files into an A4Content, and PaintA4Document hands it to a
 * painter that prints header, item rows, lay-buy payments, totals and footer in that order, on one
 * writer whose current line carries over from part to part. A4Frame breaks the pages between rows,
 * while the VAT rate and the items layout pick the columns and the cells to match. The receipt is
 * separate: DriverReceiptLayout measures the lines with the same font and margin that
 * PaintDriverReceipt draws them with.
 */
#include "A4Document.h"

#include "core/DateCodes.h"
#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "core/print/PageWriter.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>

namespace {

using Align = PageWriter::Align;

const QString kArial = QStringLiteral("Arial");
constexpr double kTotalsX = 0.5;
constexpr double kAcceptX = 5.25;
constexpr double kAcceptLineX = 6.25;
constexpr double kReceiptMargin = 0.25;
constexpr double kReceiptPoints = 9;

bool isQuote(const A4Content &c)
{
    return c.in.quoteFlag == PrintFlags::Quote;
}

bool isStandardLayout(const A4Content &c)
{
    return c.settings.itemsLayout == QStringLiteral("Standard");
}

QList<A4Column> amountColumns(const A4Content &c)
{
    // This test must stay the same as the one in amountCells, which returns one cell or three to
    // go with these columns.
    if (c.settings.vat == 0)
        return {{QStringLiteral("Amount"), 0.8, Align::Right}};
    return {{QStringLiteral("Amm Excl"), 0.8, Align::Right},
            {QStringLiteral("VAT"), 0.78, Align::Right},
            {QStringLiteral("Amm Incl"), 0.8, Align::Right}};
}

// The column order has to match the cells built in A4Painter::items. With VAT both layouts add up
// to 7.88 inches, so a table starting at 0.25 ends at 8.13 on a sheet about 8.27 inches wide.
QList<A4Column> itemColumns(const A4Content &c)
{
    QList<A4Column> cols;
    if (isStandardLayout(c)) {
        cols = {{QStringLiteral("Description"), 1.5, Align::Center},
                {QStringLiteral("LM Stock No"), 1.0, Align::Center},
                {QStringLiteral("Qty"), 0.7, Align::Right},
                {QStringLiteral("Price"), 0.8, Align::Right},
                {QStringLiteral("% Disc"), 0.6, Align::Right}};
        cols += amountColumns(c);
        cols.append({c.settings.commentDescr, 0.9, Align::Right});
    } else {
        cols = {{c.settings.commentDescr, 1.5, Align::Center},
                {QStringLiteral("Description"), 1.7, Align::Center},
                {QStringLiteral("Qty"), 0.6, Align::Right},
                {QStringLiteral("Unit"), 0.9, Align::Center},
                {QStringLiteral("Price"), 0.8, Align::Right}};
        cols += amountColumns(c);
    }
    return cols;
}

A4Labels labelsOf(const A4Content &c)
{
    if (isQuote(c))
        return {A4Title(c), QStringLiteral("Quote By:"), QStringLiteral("Quote Date:"), QStringLiteral("Quote No:")};
    return {A4Title(c), QStringLiteral("Invoice By:"), QStringLiteral("Invoice Date:"), QStringLiteral("Invoice No:")};
}

QStringList amountCells(const A4Content &c, const PrintLine &l)
{
    // Amounts before discount: the discount shows in the document total only.
    const long double amount = l.price.times(l.qty);
    // The amount includes VAT, so the rate is taken out of it: at 14 percent, 2 at 57.00 make
    // 114.00, shown as 100.00, 14.00 and 114.00.
    const long double vat = c.settings.vat;
    if (vat == 0)
        return {TwoDecimals(amount)};
    return {TwoDecimals(amount * 100.0L / (vat + 100.0L)), TwoDecimals(amount * vat / (vat + 100.0L)),
            TwoDecimals(amount)};
}

// Keeps references to the writer and the content, and its frame refers to the document, settings
// and files inside that content, so the content must outlive the painter.
class A4Painter {
public:
    A4Painter(PageWriter &w, const A4Content &c)
        : m_w(w), m_c(c), m_frame(w, c.doc, c.settings, c.files, labelsOf(c), itemColumns(c))
    {
    }

    void paint()
    {
        m_frame.header();
        items();
        if (m_c.doc.isLayBuy())
            payments();
        totals();
        m_frame.footer();
    }

private:
    void items()
    {
        if (isStandardLayout(m_c)) {
            for (const PrintLine &l : m_c.doc.lines) {
                // beforeRow has to come before setFont, because a page break prints the header,
                // which changes the font.
                m_frame.beforeRow();
                m_w.setFont(kArial, 8);
                QStringList cells{l.description, l.lmStockNo, l.qty.toString(), l.price.toString(), l.discount.toString()};
                cells += amountCells(m_c, l);
                cells << l.comment;
                m_frame.printRow(cells, true, false);
                m_w.newLine();
            }
            return;
        }
        // Grouped layout: a group runs over neighbouring lines until a different comment that is
        // not blank. The comments A, blank, B give a subtotal after the second line and another
        // after the third. An A that comes back later starts a new group.
        bool open = false;
        QString group;
        long double sum = 0;
        for (const PrintLine &l : m_c.doc.lines) {
            if (open && !l.comment.isEmpty() && l.comment != group) {
                subTotal(sum);
                open = false;
            }
            if (!open) {
                open = true;
                group = l.comment;
                sum = 0;
            }
            // Summed before discount, like the amount cells of the rows above it.
            sum += l.price.times(l.qty);
            m_frame.beforeRow();
            m_w.setFont(kArial, 8);
            QStringList cells{l.comment, l.description, l.qty.toString(), l.modelNo, l.price.toString()};
            cells += amountCells(m_c, l);
            m_frame.printRow(cells, true, false, 0);
            m_w.newLine();
        }
        // The last group has no later line to close it. Without lines nothing was opened and no
        // subtotal is printed.
        if (open)
            subTotal(sum);
    }

    // The subtotal counts as a row, so it can itself start a new page. The sum goes in the last
    // column, which is the amount including VAT, or the only amount column at rate 0. The words
    // are printed over the empty second cell, at 0.25 + 1.5 = 1.75 inches. Both positions hold for
    // the grouped layout only.
    void subTotal(long double sum)
    {
        const QList<A4Column> &cols = m_frame.columns();
        m_frame.beforeRow();
        m_w.setFont(kArial, 8);
        QStringList cells;
        for (int i = 0; i < cols.size(); ++i)
            cells << QString();
        cells[cols.size() - 1] = TwoDecimals(sum);
        // "Sub Total" stands in the Description column, in bold.
        m_frame.printRow(cells, true, false);
        m_w.setBold(true);
        m_w.printCell(m_frame.tableLeft() + cols[0].width, cols[1].width, QStringLiteral("Sub Total"), cols[1].align,
                      false);
        m_w.setBold(false);
        m_w.newLine();
    }

    void payments()
    {
        static const QList<A4Column> cols{{QStringLiteral("Description"), 2.0, Align::Left},
                                          {QStringLiteral("Date"), 0.9, Align::Left},
                                          {QStringLiteral("Amount"), 0.9, Align::Right},
                                          {QStringLiteral("Nr"), 0.9, Align::Right}};
        // The empty line and the heading row each go through beforeRow, so they use up the page's
        // row count just as payments do.
        m_frame.beforeRow();
        m_w.setFont(kArial, 10);
        m_w.newLine();
        m_frame.beforeRow();
        m_w.setFont(kArial, 10);
        m_frame.printRow(cols, {cols[0].heading, cols[1].heading, cols[2].heading, cols[3].heading}, false, true);
        m_w.newLine();
        for (const PrintPayment &p : m_c.doc.payments) {
            // A page break here repeats the item table's heading, not the payment heading, and
            // leaves the font at 8 point, so the size is set again afterwards.
            m_frame.beforeRow();
            m_w.setFont(kArial, 10);
            m_frame.printRow(cols, {p.description, CodeToText(p.date), p.amount.toString(), QString::number(p.nr)},
                             true, false);
            m_w.newLine();
        }
    }

    void totals()
    {
        const PrintDocument &d = m_c.doc;
        const PrintInputs &in = m_c.in;
        const long double t = d.total();
        const double vat = m_c.settings.vat;
        // The VAT contained in the total: 228.00 at 14 percent gives 28.00. At rate 0 the text is
        // empty and the total stands alone.
        const QString vatPart = vat == 0 ? QString()
                                         : QStringLiteral("   VAT: ") + CurrencyText(t * vat / (vat + 100.0L));
        const auto line = [this](const QString &text) { m_w.printLeft(kTotalsX, text); };

        m_frame.totalsTop();
        if (isQuote(m_c)) {
            line((m_c.debtor ? QStringLiteral("Debtor Quote Total: ") : QStringLiteral("Quote Total: ")) + CurrencyText(t) + vatPart);
            m_w.printLeft(kAcceptX, QStringLiteral("Quote Accepted"));
            m_w.newLine(m_c.debtor ? 2 : 1);
        } else {
            line((m_c.debtor ? QStringLiteral("Debtor Invoice Total: ") : QStringLiteral("Invoice Total: ")) + CurrencyText(t) + vatPart);
            m_w.printLeft(kAcceptX, QStringLiteral("Invoice Accepted"));
            m_w.newLine();
            if (d.isLayBuy()) {
                // A lay-buy shows what its payment rows add up to, for debtor and cash alike.
                const Money paid = d.paid();
                line(QStringLiteral("Payed: ") + CurrencyText(paid));
                m_w.newLine();
                // A total of 500.00 with 200.00 in payment rows leaves 300.00 owing.
                line(QStringLiteral("Owing: ") + CurrencyText(t - paid.toLongDouble()));
            } else if (m_c.debtor) {
                if (d.ammTendered != Money()) {
                    line(QStringLiteral("Payed: ") + CurrencyText(d.ammTendered));
                    m_w.newLine();
                    // The premium counts as paid. An invoice of 100.00 with 90.00 tendered and a
                    // premium of 10.00 is not below the 100.00 covered, so an exact payment takes
                    // the Owing branch.
                    if (d.invTotal < d.ammTendered + d.premium)
                        line(QStringLiteral("Change: ") + CurrencyText(d.ammTendered + d.premium - in.saleTotal));
                    else
                        line(QStringLiteral("Owing: ") + CurrencyText(t - (d.ammTendered + d.premium).toLongDouble()));
                }
                // Runs with or without a tender, so the name line starts below the debtor's
                // amounts. The cash and lay-buy branches stay on their last line, and the name is
                // printed to the right of it.
                m_w.newLine();
            } else {
                line(QStringLiteral("Cash Tendered: ") + CurrencyText(in.firstTender + in.secondTender));
                m_w.newLine();
                line(QStringLiteral("Change: ") + CurrencyText(d.ammTendered + d.premium - in.saleTotal));
            }
        }

        const QString blank(21, QLatin1Char('_'));
        m_w.printLeft(kAcceptX, QStringLiteral("Name:"));
        m_w.printLeft(kAcceptLineX, blank);
        m_w.newLine();
        m_w.printLeft(kAcceptX, QStringLiteral("Date:"));
        m_w.printLeft(kAcceptLineX, blank);
        m_w.newLine(2);
        m_w.printLeft(kAcceptX, QStringLiteral("Signature:"));
        m_w.printLeft(kAcceptLineX, blank);
        m_w.newLine(2);
    }

    PageWriter &m_w;
    const A4Content &m_c;
    A4Frame m_frame;
};

} // namespace

A4Content PrepareA4(const PrintDocument &doc, const PrintInputs &in, const IniFile &settings, const QString &startFolder)
{
    A4Content c;
    c.doc = doc;
    c.in = in;
    // Any account other than the cash debtor named in the settings makes this a debtor sale, which
    // changes the title and the totals block.
    c.debtor = doc.glDebNo != settings.readString(Keys::LMCashDebNo);
    c.settings = ReadA4Settings(settings);
    c.files = ReadA4SideFiles(startFolder);
    return c;
}

QString A4Title(const A4Content &c)
{
    // The order of the tests decides: a quote stays a quotation whatever its origin or account,
    // and a lay-buy print keeps its title for debtors too.
    if (isQuote(c))
        return QStringLiteral("QUOTATION");
    if (c.in.printOrigin == PrintFlags::OriginLayBuy)
        return QStringLiteral("INVOICE / STATEMENT");
    return c.debtor ? QStringLiteral("DEBTOR INVOICE") : QStringLiteral("INVOICE");
}

void PaintA4Document(PageWriter &w, const A4Content &c)
{
    A4Painter(w, c).paint();
}

void PaintDriverReceipt(PageWriter &w, const QStringList &lines)
{
    w.setFont(kArial, kReceiptPoints);
    w.startPage(kReceiptMargin);
    for (const QString &line : lines) {
        // Tested before each line, so a new page is begun only when there is another line to put
        // on it.
        if (w.y() > w.pageHeight() - kReceiptMargin) {
            w.newPage();
            w.startPage(kReceiptMargin);
        }
        w.printLeft(kReceiptMargin, line);
        w.newLine();
    }
}

QPageLayout DriverReceiptLayout(const QStringList &lines)
{
    // Measured at print resolution on an image, so the page fits the text it will hold.
    QImage probe(1, 1, QImage::Format_Mono);
    // 600 dots per inch as dots per metre, cut to 23622. Widths measured on the probe are
    // therefore divided by 600 to get inches.
    const int dpm = static_cast<int>(600 / 0.0254);
    probe.setDotsPerMeterX(dpm);
    probe.setDotsPerMeterY(dpm);
    QFont font(kArial);
    // Steers Qt to another sans-serif font where Arial is not installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(kReceiptPoints);
    const QFontMetricsF fm(font, &probe);
    double widest = 0;
    for (const QString &l : lines)
        widest = std::max(widest, fm.horizontalAdvance(l) / 600.0);
    const double lineHeight = PageWriter::LineHeight(font, probe);
    const double width = std::max(80.0 / 25.4, widest + 2 * kReceiptMargin);
    // One line more than the text has: ten lines get eleven line heights plus 0.5 inch. An empty
    // receipt still gets one line height between its margins.
    const double height = 2 * kReceiptMargin + (static_cast<double>(lines.size()) + 1) * lineHeight;
    // ExactMatch stops Qt from taking a standard paper size that is merely close. The layout's own
    // margins are zero because the drawing adds kReceiptMargin itself.
    return QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Inch, QStringLiteral("Receipt"), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(), QPageLayout::Inch);
}
