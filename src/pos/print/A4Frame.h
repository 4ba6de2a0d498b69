#pragma once
// The A4 page that sales invoices and purchase documents share: on every page the
// logo, the title, the shop's heading lines, the customer or supplier block with
// the document's by, date and number, the rule and the item table's heading row;
// rows counted so that a full page continues on the next under the same header;
// the totals starting at a fixed height; and the footer lines.
//
// Positions are inches from the paper's left and top edges.

#include "PrintDocument.h"

#include "core/Money.h"
#include "core/print/PageWriter.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QStringList>

class IniFile;

struct A4Settings {
    double vat = kVatPercent;     // 0: no VAT amounts
    QString itemsLayout;          // sales: "Standard" or the layout grouped by comment
    QString commentDescr;         // sales: heading of the comment column
    int lineCount = 27;           // rows on a page before a page break
    double bottomStart = 8.5;     // inches from the top where the totals start
    int footerFontSize = 10;
};
// Raises ConversionError for a VAT or bottom start that is no number.
A4Settings ReadA4Settings(const IniFile &settings);

// The side files of the start folder an A4 page prints.
struct A4SideFiles {
    QStringList clientLines;
    QStringList footerLines;
    QImage logo;
};
// Read in the order the page needs them ("logo.bmp", "client.txt", "footer.txt");
// FileError names the first one missing.
A4SideFiles ReadA4SideFiles(const QString &startFolder);

// The words of a document kind: its title and the labels of its by, date and number.
struct A4Labels {
    QString title;
    QString by;
    QString date;
    QString number;
};

struct A4Column {
    QString heading;
    double width;
    PageWriter::Align align;
};

// The rectangle (inches) the logo is stretched into.
QRectF LogoRect(const QSize &logoSize);

class A4Frame {
public:
    // columns: the item table's, starting at tableLeft.
    A4Frame(PageWriter &w, const PrintDocument &doc, const A4Settings &settings, const A4SideFiles &files,
            A4Labels labels, QList<A4Column> columns, double tableLeft = 0.25);

    PageWriter &writer() { return m_w; }
    const QList<A4Column> &columns() const { return m_columns; }
    double tableLeft() const { return m_tableLeft; }
    const A4Settings &settings() const { return m_settings; }

    // The page header; it restarts the page's row count.
    void header();
    // Before each counted row: past the page's row count a new page begins with
    // the header and an empty line, and the row goes on it uncounted.
    void beforeRow();
    // One row of cells on the current line, from the table's left edge; boldColumn
    // (or -1) is printed bold.
    void printRow(const QList<A4Column> &columns, const QStringList &cells, bool boxed, bool centred,
                  int boldColumn = -1);
    void printRow(const QStringList &cells, bool boxed, bool centred, int boldColumn = -1)
    {
        printRow(m_columns, cells, boxed, centred, boldColumn);
    }
    // Two new lines, bold, down to the totals' height (never back over the
    // table), a rule, and a new line: where the totals block is printed.
    void totalsTop();
    // The footer lines (bold, FooterFontSize points); bold off after them.
    void footer();

private:
    void tabs(const QString &label, const QString &value);

    PageWriter &m_w;
    const PrintDocument &m_doc;
    const A4Settings &m_settings;
    const A4SideFiles &m_files;
    A4Labels m_labels;
    QList<A4Column> m_columns;
    double m_tableLeft;
    int m_rows = 0;
};
