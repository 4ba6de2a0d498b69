#pragma once
// Rows of a spreadsheet or CSV file as a table: the first row of the file names
// the columns, every later row is one row of texts (numbers as the sheet shows
// them). Readers fill it; imports read it by column name, row by row, and refuse
// a whole file for its first bad cell, naming the row and the column.
//
// The cells are kept as the file's own bytes, one after another, and decoded
// when read: a 50 MB file takes little more than 50 MB, where a string per cell
// would take several times that.

#include "core/Money.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>

// How a file's bytes are read as text.
enum class TextEncoding {
    Utf8,
    Windows1252, // the single-byte code page of Windows' western languages
};

// The bytes as Windows-1252 text. The five bytes it leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) give U+FFFD; the CSV reader refuses files holding them.
QString FromWindows1252(QByteArrayView bytes);

class SheetTable {
public:
    QStringList columns; // names of the first row, as written
    TextEncoding encoding = TextEncoding::Utf8;
    // The first line that is not UTF-8, when the file was read as Windows-1252.
    int firstNonUtf8Line = 0;

    qsizetype rowCount() const { return m_rowNumbers.size(); }
    // How many cells the row has in the file (a right row has one per column).
    int cellCount(qsizetype row) const;
    // The cell's text; empty beyond the row's cells.
    QString cell(qsizetype row, int column) const;
    QStringList row(qsizetype row) const;
    // The row's number as the person sees it: the line the row begins on in a CSV
    // file (blank lines counted), the row of the sheet in a workbook.
    int rowNumber(qsizetype row) const { return m_rowNumbers.at(row); }

    // -1 when no column has this exact name.
    int columnIndex(const QString &name) const { return static_cast<int>(columns.indexOf(name)); }

    // Building. A row of texts (kept as UTF-8: the table must be a UTF-8 one).
    void appendRow(const QStringList &cells, int rowNumber);
    // A row of cells in the table's encoding: bytes holds them one after another,
    // ends the end of each in bytes.
    void appendRow(QByteArrayView bytes, const QList<qsizetype> &ends, int rowNumber);
    void reserveText(qsizetype bytes) { m_text.reserve(bytes); }

private:
    QString decode(QByteArrayView bytes) const;

    void addRow(qsizetype start, int rowNumber);

    QByteArray m_text;            // every cell's bytes, row after row
    QList<qsizetype> m_rowStarts; // where each row's bytes start in m_text
    QList<qsizetype> m_rowCells;  // where each row's cells start in m_cellEnds
    QList<quint32> m_cellEnds;    // where each cell ends, from its row's start
    QList<int> m_rowNumbers;
};

// Long reads report how far they are: (units done, units in all).
using ReadProgress = std::function<void(qint64 done, qint64 total)>;

// Reports a long run in hundredths: progress(done, total) whenever another
// hundredth is done (and at the end), however many units the run has, so a
// window's progress moves in the same steps for a small file as for a big one.
class Hundredths {
public:
    Hundredths(const ReadProgress &progress, qint64 total) : m_progress(progress), m_total(std::max<qint64>(total, 1)) {}
    void at(qint64 done)
    {
        const qint64 step = done * 100 / m_total;
        if (m_progress && step != m_step) {
            m_step = step;
            m_progress(done, m_total);
        }
    }

private:
    ReadProgress m_progress;
    qint64 m_total;
    qint64 m_step = -1;
};

// A number as a spreadsheet cell or CSV field holds it: blanks around it are
// ignored, an empty cell is 0, more than two decimals are rounded to the cent
// (halves away from zero, as the stored fields keep them). Letters, thousands
// separators and exponents are no number: nothing is returned.
std::optional<Money> ParseSheetNumber(const QString &text);

// "Nothing was imported: row 7, column "Qty" holds "x", which is not a number."
QString NothingImported(int sheetRow, const QString &column, const QString &why);

// What an empty number cell means: 0, or a refusal (the column needs a number).
enum class EmptyNumber { IsZero, Refused };

// Reads the cells of one row by column name and keeps the first refusal: a row
// whose cells are more or fewer than the columns, a column the file does not
// have, a text holding a control character (a printer or display could take it
// as a command) or longer than its field, a number that is none, is missing or
// is too large. After a refusal the reads return empty values.
class SheetRowReader {
public:
    SheetRowReader(const SheetTable &table, qsizetype dataRow);

    int sheetRow() const { return m_table.rowNumber(m_row); }

    // The cell's text; width > 0 refuses a longer one.
    QString text(const QString &column, int width = 0);
    // The cell as a number (ParseSheetNumber) of at most largestCents either way.
    Money number(const QString &column, qint64 largestCents, EmptyNumber empty = EmptyNumber::IsZero);
    // Refuses the row with this reason (the first one stays).
    void fail(const QString &why);

    const std::optional<QString> &refusal() const { return m_refusal; }

private:
    const SheetTable &m_table;
    qsizetype m_row;
    std::optional<QString> m_refusal;
};
