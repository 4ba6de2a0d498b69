#include "A4Document.h"

#include "core/DateCodes.h"
#include "core/IniFile.h"
#include "core/print/PageWriter.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>

namespace {

using Align = PageWriter::Align;

const QString kArial = QStringLiteral("Arial");
constexpr double kLeft = 0.25;        // left margin
constexpr double kTop = 0.5;          // top margin
constexpr double kHeadX = 4.75;       // title, shop heading and client block
constexpr double kTotalsX = 0.5;
constexpr double kAcceptX = 5.25;
constexpr double kAcceptLineX = 6.25;
constexpr double kRuleCentre = 4.25;
constexpr double kTableTop = 3.4;
constexpr double kReceiptMargin = 0.25;
constexpr double kReceiptPoints = 9;

struct Column {
    QString heading;
    double width;
    Align align;
};

QString twoDecimals(long double x)
{
    return Money::nearest(x).toString();
}

bool isQuote(const A4Content &c)
{
    return c.in.quoteFlag == PrintFlags::Quote;
}

bool isStandardLayout(const A4Content &c)
{
    return c.settings.itemsLayout == QStringLiteral("Standard");
}

QList<Column> amountColumns(const A4Content &c)
{
    if (c.settings.vat == 0)
        return {{QStringLiteral("Amount"), 0.8, Align::Right}};
    return {{QStringLiteral("Amm Excl"), 0.8, Align::Right},
            {QStringLiteral("VAT"), 0.78, Align::Right},
            {QStringLiteral("Amm Incl"), 0.8, Align::Right}};
}

QList<Column> itemColumns(const A4Content &c)
{
    QList<Column> cols;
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

QStringList amountCells(const A4Content &c, const PrintLine &l)
{
    // Amounts before discount: the discount shows in the document total only.
    const long double amount = l.price.times(l.qty);
    const long double vat = c.settings.vat;
    if (vat == 0)
        return {twoDecimals(amount)};
    return {twoDecimals(amount * 100.0L / (vat + 100.0L)), twoDecimals(amount * vat / (vat + 100.0L)),
            twoDecimals(amount)};
}

// Prints one row of cells on the current line; boldColumn (or -1) is printed bold.
void printRow(PageWriter &w, const QList<Column> &cols, const QStringList &cells, bool boxed, bool centred,
              int boldColumn = -1)
{
    double x = kLeft;
    const bool wasBold = w.font().bold();
    for (int i = 0; i < cols.size(); ++i) {
        if (i == boldColumn)
            w.setBold(true);
        w.printCell(x, cols[i].width, i < cells.size() ? cells[i] : QString(), centred ? Align::Center : cols[i].align,
                    boxed);
        if (i == boldColumn)
            w.setBold(wasBold);
        x += cols[i].width;
    }
}

class A4Painter {
public:
    A4Painter(PageWriter &w, const A4Content &c) : m_w(w), m_c(c), m_cols(itemColumns(c)) {}

    void paint()
    {
        header();
        items();
        if (m_c.doc.isLayBuy())
            payments();
        totals();
    }

private:
    // The page header, printed at the top of every page; it restarts the row count.
    void header()
    {
        const bool quote = isQuote(m_c);
        const PrintDocument &d = m_c.doc;
        if (!m_c.logo.isNull())
            m_w.drawImage(LogoRect(m_c.logo.size()), m_c.logo);

        m_w.setFont(kArial, 14, true, true);
        m_w.startPage(kTop);
        m_w.printLeft(kHeadX, A4Title(m_c));
        m_w.newLine();

        m_w.setFont(kArial, 10, true);
        for (const QString &line : m_c.clientLines) {
            m_w.printLeft(kHeadX, line);
            m_w.newLine();
        }
        m_rows = 0;
        m_w.printLeft(kHeadX, QString(51, QLatin1Char('-')));
        m_w.newLine();

        tabs(QStringLiteral("Name:"), d.clientName);
        m_w.newLine(2);
        m_w.setBold(false);
        m_w.setFontSize(8);
        const auto optional = [this](const QString &label, const QString &field, const QString &shown) {
            if (field.isEmpty())
                return;
            tabs(label, shown);
            m_w.newLine();
        };
        optional(QStringLiteral("Vat No:"), d.clientVatNo, d.clientVatNo);
        optional(QStringLiteral("Address:"), d.clientAdr1, d.clientAdr1);
        optional(QString(), d.clientAdr2, d.clientAdr2);
        // The postal code is printed only on the third address line.
        optional(QString(), d.clientAdr3, d.clientAdr3 + QLatin1Char(' ') + d.clientPCode);
        optional(QStringLiteral("Tel (W):"), d.clientTelW, d.clientTelW);
        optional(QStringLiteral("Tel (C):"), d.clientTelC, d.clientTelC);
        m_w.newLine();
        tabs(quote ? QStringLiteral("Quote By:") : QStringLiteral("Invoice By:"), d.invBy);
        m_w.newLine();
        tabs(quote ? QStringLiteral("Quote Date:") : QStringLiteral("Invoice Date:"), CodeToText(d.invDate));
        m_w.newLine();
        tabs(quote ? QStringLiteral("Quote No:") : QStringLiteral("Invoice No:"), d.numberText());

        m_w.setFontSize(10);
        m_w.newLine();
        m_w.setBold(true);
        // The table starts at a fixed height; a long client block pushes it down
        // rather than being printed over.
        m_w.moveTo(std::max(m_w.y(), kTableTop));
        m_w.newLine();
        m_w.printCenter(kRuleCentre, QString(83, QLatin1Char('-')));
        m_w.newLine();
        m_w.setFontSize(8);
        QStringList headings;
        for (const Column &col : m_cols)
            headings << col.heading;
        printRow(m_w, m_cols, headings, false, true);
        m_w.setBold(false);
        m_w.newLine();
    }

    // Two left-aligned tab columns at the heading position: 1 and 2.5 inches wide.
    void tabs(const QString &label, const QString &value)
    {
        m_w.printCell(kHeadX, 1.0, label, Align::Left, false);
        m_w.printCell(kHeadX + 1.0, 2.5, value, Align::Left, false);
    }

    // Before each counted row: past the page's row count a new page begins and the
    // row goes on it uncounted.
    void beforeRow()
    {
        if (m_rows > m_c.settings.lineCount) {
            m_w.newPage();
            header();
            m_w.newLine();
        } else {
            ++m_rows;
        }
    }

    void items()
    {
        const QList<Column> amounts = amountColumns(m_c);
        if (isStandardLayout(m_c)) {
            for (const PrintLine &l : m_c.doc.lines) {
                beforeRow();
                m_w.setFont(kArial, 8);
                QStringList cells{l.description, l.lmStockNo, l.qty.toString(), l.price.toString(), l.discount.toString()};
                cells += amountCells(m_c, l);
                cells << l.comment;
                printRow(m_w, m_cols, cells, true, false);
                m_w.newLine();
            }
            return;
        }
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
            sum += l.price.times(l.qty);
            beforeRow();
            m_w.setFont(kArial, 8);
            QStringList cells{l.comment, l.description, l.qty.toString(), l.modelNo, l.price.toString()};
            cells += amountCells(m_c, l);
            printRow(m_w, m_cols, cells, true, false, 0);
            m_w.newLine();
        }
        if (open)
            subTotal(sum);
    }

    void subTotal(long double sum)
    {
        beforeRow();
        m_w.setFont(kArial, 8);
        QStringList cells;
        for (int i = 0; i < m_cols.size(); ++i)
            cells << QString();
        cells[m_cols.size() - 1] = twoDecimals(sum);
        // "Sub Total" stands in the Description column, in bold.
        printRow(m_w, m_cols, cells, true, false);
        double x = kLeft + m_cols[0].width;
        m_w.setBold(true);
        m_w.printCell(x, m_cols[1].width, QStringLiteral("Sub Total"), m_cols[1].align, false);
        m_w.setBold(false);
        m_w.newLine();
    }

    void payments()
    {
        static const QList<Column> cols{{QStringLiteral("Description"), 2.0, Align::Left},
                                        {QStringLiteral("Date"), 0.9, Align::Left},
                                        {QStringLiteral("Amount"), 0.9, Align::Right},
                                        {QStringLiteral("Nr"), 0.9, Align::Right}};
        beforeRow();
        m_w.setFont(kArial, 10);
        m_w.newLine();
        beforeRow();
        m_w.setFont(kArial, 10);
        printRow(m_w, cols, {cols[0].heading, cols[1].heading, cols[2].heading, cols[3].heading}, false, true);
        m_w.newLine();
        for (const PrintPayment &p : m_c.doc.payments) {
            beforeRow();
            m_w.setFont(kArial, 10);
            printRow(m_w, cols, {p.description, CodeToText(p.date), p.amount.toString(), QString::number(p.nr)}, true,
                     false);
            m_w.newLine();
        }
    }

    void totals()
    {
        const PrintDocument &d = m_c.doc;
        const PrintInputs &in = m_c.in;
        const long double t = d.total();
        const double vat = m_c.settings.vat;
        const QString vatPart = vat == 0 ? QString()
                                         : QStringLiteral("   VAT: ") + CurrencyText(t * vat / (vat + 100.0L));
        const auto line = [this](const QString &text) { m_w.printLeft(kTotalsX, text); };

        m_w.newLine(2);
        m_w.setBold(true);
        m_w.moveTo(std::max(m_w.y(), m_c.settings.bottomStart)); // never back over the table
        m_w.newLine();
        m_w.printCenter(kRuleCentre, QString(83, QLatin1Char('-')));
        m_w.newLine();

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
                line(QStringLiteral("Owing: ") + CurrencyText(t - paid.toLongDouble()));
            } else if (m_c.debtor) {
                if (d.ammTendered != Money()) {
                    line(QStringLiteral("Payed: ") + CurrencyText(d.ammTendered));
                    m_w.newLine();
                    if (d.invTotal < d.ammTendered + d.premium)
                        line(QStringLiteral("Change: ") + CurrencyText(d.ammTendered + d.premium - in.saleTotal));
                    else
                        line(QStringLiteral("Owing: ") + CurrencyText(t - (d.ammTendered + d.premium).toLongDouble()));
                }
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

        m_w.setFont(kArial, m_c.settings.footerFontSize, true);
        for (const QString &f : m_c.footerLines) {
            m_w.printLeft(kTotalsX, f);
            m_w.newLine();
        }
        m_w.setBold(false);
    }

    PageWriter &m_w;
    const A4Content &m_c;
    QList<Column> m_cols;
    int m_rows = 0;
};

} // namespace

A4Settings ReadA4Settings(const IniFile &settings)
{
    A4Settings s;
    s.vat = settings.readFloat(Keys::Vat);
    s.itemsLayout = settings.readString(Keys::InvoiceItems);
    s.commentDescr = settings.readString(Keys::CommentDescr);
    s.lineCount = settings.readInteger(Keys::A4InvLineCount);
    s.bottomStart = settings.readFloat(Keys::A4InvBottomStart);
    s.footerFontSize = settings.readInteger(Keys::FooterFontSize);
    if (s.footerFontSize <= 0)
        s.footerFontSize = 10;
    return s;
}

A4Content PrepareA4(const PrintDocument &doc, const PrintInputs &in, const IniFile &settings, const QString &startFolder)
{
    A4Content c;
    c.doc = doc;
    c.in = in;
    c.debtor = doc.glDebNo != settings.readString(Keys::LMCashDebNo);
    c.settings = ReadA4Settings(settings);
    c.logo = ReadSideImage(startFolder, SideFiles::Logo);
    c.clientLines = ReadSideFile(startFolder, SideFiles::Client);
    c.footerLines = ReadSideFile(startFolder, SideFiles::Footer);
    return c;
}

QString A4Title(const A4Content &c)
{
    if (isQuote(c))
        return QStringLiteral("QUOTATION");
    if (c.in.printOrigin == PrintFlags::OriginLayBuy)
        return QStringLiteral("INVOICE / STATEMENT");
    return c.debtor ? QStringLiteral("DEBTOR INVOICE") : QStringLiteral("INVOICE");
}

QRectF LogoRect(const QSize &logoSize)
{
    if (logoSize.isEmpty())
        return {};
    const double w = logoSize.width();
    const double h = logoSize.height();
    return QRectF(QPointF(0.75, 0.5), QPointF(3.0 * (w / h), 3.0 * (h / w)));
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
    const int dpm = static_cast<int>(600 / 0.0254);
    probe.setDotsPerMeterX(dpm);
    probe.setDotsPerMeterY(dpm);
    QFont font(kArial);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(kReceiptPoints);
    const QFontMetricsF fm(font, &probe);
    double widest = 0;
    for (const QString &l : lines)
        widest = std::max(widest, fm.horizontalAdvance(l) / 600.0);
    const double lineHeight = PageWriter::LineHeight(font, probe);
    const double width = std::max(80.0 / 25.4, widest + 2 * kReceiptMargin);
    const double height = 2 * kReceiptMargin + (static_cast<double>(lines.size()) + 1) * lineHeight;
    return QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Inch, QStringLiteral("Receipt"), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(), QPageLayout::Inch);
}
