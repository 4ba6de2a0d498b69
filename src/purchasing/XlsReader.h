#pragma once
// An Excel 97-2003 workbook (".xls") read through FreeXL: its sheet names, and a
// sheet as a table whose first row names the columns. Numbers come as the sheet
// shows them (SheetNumberText), dates as "yyyy-MM-dd". Rows are numbered as the
// sheet numbers them; empty rows are left out.

#include "core/SheetTable.h"

#include <QStringList>

class XlsWorkbook {
public:
    // Raises FileError naming the file: missing, not a workbook, damaged, or
    // protected by a password (FreeXL cannot read encrypted workbooks).
    explicit XlsWorkbook(const QString &path);
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook &) = delete;
    XlsWorkbook &operator=(const XlsWorkbook &) = delete;

    const QString &path() const { return m_path; }
    const QStringList &sheetNames() const { return m_sheets; }
    // The sheet's rows (an empty sheet gives no columns). Raises FileError.
    SheetTable readSheet(int index, const ReadProgress &progress = {});

private:
    QString m_path;
    const void *m_handle = nullptr;
    QStringList m_sheets;
};

// A number cell's text: whole numbers without exponent or decimals ("100000",
// "1234567890123"), others with the fewest decimals that give the stored value
// back ("0.1", "12.5").
QString SheetNumberText(double value);
