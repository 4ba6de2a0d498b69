#pragma once
// An Excel 97-2003 workbook (".xls") read through FreeXL: its sheet names, and a
// sheet as a table whose first row names the columns. Numbers come as the
// shortest text that gives the stored value back ("12.5", "3"), dates as
// "yyyy-MM-dd".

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
