#pragma once
// Rows of a spreadsheet or CSV file as a table: the first row of the file names
// the columns, every later row is one row of texts (numbers as the file writes
// them). Readers fill it; imports read it by column name, row by row, and refuse
// a whole file for its first bad cell, naming the row and the column.

#include "core/Money.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct SheetTable {
    QStringList columns;     // names of the first row, as written
    QList<QStringList> rows; // each as long as columns

    // -1 when no column has this exact name.
    int columnIndex(const QString &name) const { return static_cast<int>(columns.indexOf(name)); }
    // Rows are counted as the spreadsheet shows them: the names are row 1.
    static int sheetRowNumber(int dataRow) { return dataRow + 2; }
};

// Long reads report how far they are: (units done, units in all).
using ReadProgress = std::function<void(qint64 done, qint64 total)>;

// A number as a spreadsheet cell or CSV field holds it: blanks around it are
// ignored, an empty cell is 0, more than two decimals are rounded to the cent
// (halves away from zero, as the stored fields keep them). Letters, thousands
// separators and exponents are no number: nothing is returned.
std::optional<Money> ParseSheetNumber(const QString &text);

// "Nothing was imported: row 7, column "Qty" holds "x", which is not a number."
QString NothingImported(int sheetRow, const QString &column, const QString &why);

// Reads the cells of one row by column name and keeps the first refusal: a column
// the file does not have, a text longer than its field, a number that is none or
// is too large. After a refusal the reads return empty values.
class SheetRowReader {
public:
    SheetRowReader(const SheetTable &table, int dataRow) : m_table(table), m_row(dataRow) {}

    int sheetRow() const { return SheetTable::sheetRowNumber(m_row); }

    // The cell's text; width > 0 refuses a longer one.
    QString text(const QString &column, int width = 0);
    // The cell as a number (ParseSheetNumber) of at most largestCents either way.
    Money number(const QString &column, qint64 largestCents);
    // Refuses the row with this reason (the first one stays).
    void fail(const QString &why);

    const std::optional<QString> &refusal() const { return m_refusal; }

private:
    const SheetTable &m_table;
    int m_row;
    std::optional<QString> m_refusal;
};
