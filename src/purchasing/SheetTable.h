#pragma once
// Rows of a spreadsheet or CSV file as a table: the first row of the file names
// the columns, every later row is one row of texts (numbers as the file writes
// them). Readers fill it; the purchase import reads it by column name.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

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
