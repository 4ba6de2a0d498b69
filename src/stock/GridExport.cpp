/*
 * Builds the whole export in memory, titles first and then the rows, and writes it through a
 * QSaveFile. A file already at the path is replaced only by a successful commit, so an error on
 * the way leaves it as it was.
 */
#include "stock/GridExport.h"

#include "core/Dataset.h"
#include "core/Errors.h"
#include "core/TextUtils.h"

#include <QSaveFile>

void WriteGridExport(const Dataset &list, const QList<GridColumn> &columns, const QString &path,
                     const std::function<void(int, int)> &progress)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, f.errorString()));
    QStringList titles;
    std::vector<int> fields;
    for (const GridColumn &c : columns) {
        titles << (c.title.isEmpty() ? c.field : c.title);
        // Columns are resolved to indexes once, and an unknown one stops the export before any row
        // is read.
        const int i = list.fieldIndex(c.field);
        if (i < 0)
            throw MostrelError(QStringLiteral("The list has no column \"%1\".").arg(c.field));
        fields.push_back(i);
    }
    QByteArray out = titles.join(QLatin1Char(',')).toUtf8() + '\n';
    const int rows = list.recordCount();
    for (int r = 0; r < rows; ++r) {
        QString line;
        for (const int i : fields) {
            const QVariant v = list.value(r, i);
            line += CsvQuoted(v.isNull() ? QString() : v.toString()) + QLatin1Char(',');
        }
        out += line.toUtf8() + '\n';
        // The last call, with done equal to total, still comes before the file is written.
        if (progress)
            progress(r + 1, rows);
    }
    if (f.write(out) != out.size() || !f.commit())
        throw FileError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, f.errorString()));
}
