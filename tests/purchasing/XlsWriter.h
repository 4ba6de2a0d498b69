#pragma once
// Writes small Excel 97-2003 workbooks for the tests: a compound file holding a
// BIFF8 "Workbook" stream with a shared string table, one worksheet per sheet,
// text cells and number cells. Enough for a reader to find sheet names, cells
// and dimensions; nothing of formatting.

#include <QString>
#include <QVariant>
#include <QList>

struct XlsSheet {
    QString name;
    QList<QVariantList> rows; // QString cells as text, numbers (int, double) as numbers, invalid: empty
};

// protectedByPassword: the workbook says it is encrypted (a FILEPASS record).
void WriteXlsWorkbook(const QString &path, const QList<XlsSheet> &sheets, bool protectedByPassword = false);
