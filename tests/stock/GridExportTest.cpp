// The grid export file written from a real list: raw values quoted with their
// quotes doubled, every value followed by a comma, empty values empty, and an
// empty list as its title line alone.
#include "core/Database.h"
#include "core/Dataset.h"
#include "stock/GridExport.h"
#include "support/PosSession.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Runs the export to the path, then reads the file back as raw bytes, so the tests compare exact
// quoting and line ends. A file that cannot be opened gives an empty array, which differs even
// from the export of an empty list, since that still holds its title line. When calls is given, it
// is raised by one for each progress callback.
QByteArray Export(Dataset &ds, const QList<GridColumn> &columns, const QString &path, int *calls = nullptr)
{
    WriteGridExport(ds, columns, path, [calls](int, int) {
        if (calls)
            ++*calls;
    });
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(GridExportTest, RawValuesQuotedWithTheirQuotesDoubled)
{
    PosSession s;
    s.connect();
    // The two rows differ where the export could go wrong: a name with quotes and a comma, a NULL
    // and an empty string, and a total of 5 that must come out as "5.00".
    RunSql(s.dm->database(), QStringLiteral("INSERT INTO invoice_db (InvNo, InvDate, InvClose, InvTotal, ClientName, CUSet) VALUES "
                                            "(12, 20240110, 'Close', 99.50, 'The \"Best\", Shop', NULL), (13, 20240111, 'Close', 5, '', 4)"));
    Dataset ds(QStringLiteral("list"));
    ds.setDatabase(TDataForm2::kConnectionName);
    ds.setSql(QStringLiteral("SELECT InvNo, InvDate, InvTotal, ClientName, CUSet FROM invoice_db WHERE InvClose = ? ORDER BY InvNo"),
              {QStringLiteral("Close")});
    ds.open();
    ds.last(); // the whole list is written whatever row is current
    const QList<GridColumn> columns{{QStringLiteral("InvNo"), QStringLiteral("InvNo")},
                                    {QStringLiteral("InvDate"), QStringLiteral("InvDate")},
                                    {QStringLiteral("InvTotal"), QStringLiteral("InvTotal")},
                                    {QStringLiteral("ClientName"), QStringLiteral("Name")},
                                    {QStringLiteral("CUSet"), QStringLiteral("CUSet")}};
    int calls = 0;
    EXPECT_EQ(Export(ds, columns, s.folder.filePath(QStringLiteral("a.csv")), &calls),
              QByteArray("InvNo,InvDate,InvTotal,Name,CUSet\n"
                         "\"12\",\"20240110\",\"99.50\",\"The \"\"Best\"\", Shop\",\"\",\n"
                         "\"13\",\"20240111\",\"5.00\",\"\",\"4\",\n"));
    // Two rows give two progress calls.
    EXPECT_EQ(calls, 2);
    // The export leaves the dataset on the row that last() chose, index 1 of two rows.
    EXPECT_EQ(ds.currentRow(), 1);

    ds.close();
    // No invoice is in this state, so the title line stands alone. It has no trailing comma,
    // unlike the value lines.
    ds.setSql(QStringLiteral("SELECT InvNo, InvDate, InvTotal, ClientName, CUSet FROM invoice_db WHERE InvClose = 'none'"));
    ds.open();
    EXPECT_EQ(Export(ds, columns, s.folder.filePath(QStringLiteral("b.csv"))), QByteArray("InvNo,InvDate,InvTotal,Name,CUSet\n"));
}
