/*
 * Lays out the parts of an A4 page that do not depend on the kind of document. The owner calls
 * header once, then beforeRow ahead of each row it prints, and finally totalsTop and footer.
 * beforeRow counts the rows and, on a full page, calls header again, so later pages repeat the
 * logo, client block and table heading. Everything is printed at the writer's current line, which
 * each method moves down, and header leaves the font at plain Arial 8 point, so callers set their
 * own font after beforeRow.
 */
#include "A4Frame.h"

#include "core/DateCodes.h"
#include "core/IniFile.h"
#include "core/SettingsKeys.h"

#include <algorithm>

namespace {

using Align = PageWriter::Align;

const QString kArial = QStringLiteral("Arial");
constexpr double kTop = 0.5;       // top margin
constexpr double kHeadX = 4.75;    // title, shop heading and client block
constexpr double kFooterX = 0.5;
constexpr double kRuleCentre = 4.25;
constexpr double kTableTop = 3.4;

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
    // A font cannot have a size of zero or less, so 10 points takes its place.
    if (s.footerFontSize <= 0)
        s.footerFontSize = 10;
    return s;
}

A4SideFiles ReadA4SideFiles(const QString &startFolder)
{
    A4SideFiles f;
    f.logo = ReadSideImage(startFolder, SideFiles::Logo);
    f.clientLines = ReadSideFile(startFolder, SideFiles::Client);
    f.footerLines = ReadSideFile(startFolder, SideFiles::Footer);
    return f;
}

QRectF LogoRect(const QSize &logoSize)
{
    // Without this, a logo of no width or height would divide by zero below.
    if (logoSize.isEmpty())
        return {};
    const double w = logoSize.width();
    const double h = logoSize.height();
    return QRectF(QPointF(0.75, 0.5), QPointF(3.0 * (w / h), 3.0 * (h / w)));
}

// The writer, document, settings and files are kept as references and must outlive the frame; the
// labels and columns are its own copies.
A4Frame::A4Frame(PageWriter &w, const PrintDocument &doc, const A4Settings &settings, const A4SideFiles &files,
                 A4Labels labels, QList<A4Column> columns, double tableLeft)
    : m_w(w), m_doc(doc), m_settings(settings), m_files(files), m_labels(std::move(labels)),
      m_columns(std::move(columns)), m_tableLeft(tableLeft)
{
}

void A4Frame::header()
{
    const PrintDocument &d = m_doc;
    if (!m_files.logo.isNull())
        m_w.drawImage(LogoRect(m_files.logo.size()), m_files.logo);

    m_w.setFont(kArial, 14, true, true);
    m_w.startPage(kTop);
    m_w.printLeft(kHeadX, m_labels.title);
    m_w.newLine();

    m_w.setFont(kArial, 10, true);
    for (const QString &line : m_files.clientLines) {
        m_w.printLeft(kHeadX, line);
        m_w.newLine();
    }
    // Reset here rather than in beforeRow, so the first page and each later one start counting
    // from zero alike.
    m_rows = 0;
    m_w.printLeft(kHeadX, QString(51, QLatin1Char('-')));
    m_w.newLine();

    tabs(QStringLiteral("Name:"), d.clientName);
    m_w.newLine(2);
    m_w.setBold(false);
    m_w.setFontSize(8);
    // field decides whether the line appears and shown is what it prints. They differ for the
    // third address line: the joined text holds at least a space and would never test as empty.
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
    tabs(m_labels.by, d.invBy);
    m_w.newLine();
    tabs(m_labels.date, CodeToText(d.invDate));
    m_w.newLine();
    tabs(m_labels.number, d.numberText());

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
    for (const A4Column &col : m_columns)
        headings << col.heading;
    printRow(headings, false, true);
    // The headings were bold; switching it off here lets the item rows start plain.
    m_w.setBold(false);
    m_w.newLine();
}

// Two left-aligned tab columns at the heading position: 1 and 2.5 inches wide.
void A4Frame::tabs(const QString &label, const QString &value)
{
    m_w.printCell(kHeadX, 1.0, label, Align::Left, false);
    m_w.printCell(kHeadX + 1.0, 2.5, value, Align::Left, false);
}

void A4Frame::beforeRow()
{
    // Tested before counting. With a line count of 27, the first 28 calls bring m_rows to 28 and
    // the 29th starts a new page. That row is not counted, so a later page takes 29 rows before
    // the next break.
    if (m_rows > m_settings.lineCount) {
        m_w.newPage();
        header();
        m_w.newLine();
    } else {
        ++m_rows;
    }
}

void A4Frame::printRow(const QList<A4Column> &columns, const QStringList &cells, bool boxed, bool centred,
                       int boldColumn)
{
    double x = m_tableLeft;
    // The earlier state is put back instead of plain, so a row that is bold throughout stays bold
    // after its bold column.
    const bool wasBold = m_w.font().bold();
    for (int i = 0; i < columns.size(); ++i) {
        if (i == boldColumn)
            m_w.setBold(true);
        // A row with too few cells is filled up with empty ones, so it still spans the whole
        // table; surplus cells are ignored.
        m_w.printCell(x, columns[i].width, i < cells.size() ? cells[i] : QString(),
                      centred ? Align::Center : columns[i].align, boxed);
        if (i == boldColumn)
            m_w.setBold(wasBold);
        x += columns[i].width;
    }
}

void A4Frame::totalsTop()
{
    m_w.newLine(2);
    m_w.setBold(true);
    // With a start of 8.5, a table ending at 6 inches jumps down to 8.5, and one ending at 9
    // carries on from there. No page break is made here.
    m_w.moveTo(std::max(m_w.y(), m_settings.bottomStart)); // never back over the table
    m_w.newLine();
    m_w.printCenter(kRuleCentre, QString(83, QLatin1Char('-')));
    m_w.newLine();
}

// Continues from the line where the totals block ended, so it has to be called last.
void A4Frame::footer()
{
    m_w.setFont(kArial, m_settings.footerFontSize, true);
    for (const QString &f : m_files.footerLines) {
        m_w.printLeft(kFooterX, f);
        m_w.newLine();
    }
    m_w.setBold(false);
}
