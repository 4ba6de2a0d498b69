/*
 * Loads a CSV file into a grid and adds its rows to the stock as new items. Loading fills m_sheet,
 * which the grid model shows; importing checks that table, turns it into rows and hands them to
 * importRows(), which writes them. If the connection goes while the import is being saved, the
 * outcome is unknown, so m_lost keeps the barcodes and counts needed to find out later. The next
 * import command then reports the present count before it asks to go on.
 */
#include "ImportFrm.h"

#include "core/CsvReader.h"
#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/ui/Named.h"
#include "core/ui/SheetModel.h"
#include "stock/StockImport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kReading = QStringLiteral("Reading the import file...");
const QString kChecking = QStringLiteral("Checking the import file...");
const QString kCounting = QStringLiteral("Counting the items with the file's barcodes...");
const QString kImporting = QStringLiteral("Importing the stock...");
constexpr int kColumnWidth = 200;

} // namespace

TImportForm::TImportForm(TDataForm2 &dm, Prompt &prompt, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt)
{
    setObjectName(QStringLiteral("ImportForm"));
    setWindowTitle(QStringLiteral("Import CSV Files"));
    buildControls();
}

TImportForm::~TImportForm() = default;

void TImportForm::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    JvDBGrid1 = named(new QTableView(this), QStringLiteral("JvDBGrid1"));
    m_model = new SheetModel(this);
    JvDBGrid1->setModel(m_model);
    JvDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JvDBGrid1->horizontalHeader()->setMinimumSectionSize(kColumnWidth);
    JvDBGrid1->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    layout->addWidget(JvDBGrid1, 1);
    ReadNotice = named(new QLabel(this), QStringLiteral("ReadNotice"));
    ReadNotice->setWordWrap(true);
    ReadNotice->setVisible(false);
    layout->addWidget(ReadNotice);

    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const QString &name, const QString &caption) {
        auto *b = NamedButton(this, name, caption);
        buttons->addWidget(b);
        return b;
    };
    JvBitBtn2 = button(QStringLiteral("JvBitBtn2"), QStringLiteral("Load Import File"));
    JvBitBtn3 = button(QStringLiteral("JvBitBtn3"), QStringLiteral("Import Stock QMV"));
    buttons->addStretch(1);
    JvBitBtn1 = button(QStringLiteral("JvBitBtn1"), QStringLiteral("Close"));
    layout->addLayout(buttons);
    connect(JvBitBtn2, &QPushButton::clicked, this, &TImportForm::JvBitBtn2Click);
    connect(JvBitBtn3, &QPushButton::clicked, this, &TImportForm::JvBitBtn3Click);
    connect(JvBitBtn1, &QPushButton::clicked, this, &QDialog::close);
    resize(900, 600);
}

// The progress window in hundredths: a file's bytes or rows go beyond what a bar counts.
ReadProgress TImportForm::inHundredths(const QString &caption)
{
    // Three billion bytes of four billion give 75. The product is worked out in 64 bits and only
    // the result is narrowed to int. A total of zero counts as one, which avoids a division by
    // zero.
    return [this, caption](qint64 done, qint64 total) {
        m_prompt.progress(caption, static_cast<int>(done * 100 / std::max<qint64>(total, 1)), 100);
    };
}

void TImportForm::closeFile()
{
    // The model was given the address of m_sheet, so it lets go of the table before the table is
    // replaced.
    m_model->clear();
    m_sheet = SheetTable();
    m_lost.reset();
    ReadNotice->clear();
    ReadNotice->setVisible(false);
}

void TImportForm::JvBitBtn2Click()
{
    FileChoice choice;
    choice.title = QStringLiteral("Open");
    choice.filter = QStringLiteral("csv (*.csv);;All (*.*)");
    choice.defaultSuffix = QStringLiteral("csv");
    const QString path = m_prompt.chooseOpenFile(choice);
    if (path.isEmpty())
        return;
    // Done only once a file is chosen, so cancelling keeps the loaded one. It also drops m_lost,
    // since that check belongs to the file being replaced.
    closeFile();
    const bool read = RunOrShowError(m_prompt, [&] {
        m_sheet = ReadCsvFile(path, inHundredths(kReading));
    });
    // After a failed read the window stays empty: closeFile() has already cleared it and the
    // assignment to m_sheet did not take place.
    if (!read)
        return;
    m_prompt.progressDone();
    m_model->setTable(&m_sheet, nullptr);
    ReadNotice->setText(EncodingNotice(m_sheet));
    ReadNotice->setVisible(!ReadNotice->text().isEmpty());
}

void TImportForm::JvBitBtn3Click()
{
    if (!m_dm.Admit(QStringLiteral("StockImport"), QStringLiteral("Import Stock QMV"), m_prompt))
        return;
    if (m_lost) {
        // The last try lost the connection as it was saved: count what is there now.
        qlonglong now = 0;
        // If the count fails, the import stops here: without it the user could not tell whether
        // the rows are already in, and a second import would add them twice. m_lost is kept for
        // the next try.
        if (!RunOrShowError(m_prompt, [&] { now = CountItemsWithBarcodes(m_dm.database(), m_lost->barcodes); }))
            return;
        m_prompt.tell(m_lost->countMessage(now));
    }
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to import the Stock?\n"
                                     "Every row is added as a new item, also when the file was imported before.")))
        return;
    if (m_sheet.columns.isEmpty()) {
        m_prompt.tell(QStringLiteral("Nothing was imported: load an import file first."));
        return;
    }
    const Refusable<StockImportRows> rows = CheckStockImport(m_sheet, inHundredths(kChecking));
    m_prompt.progressDone();
    // A refused file is explained to the user before any row is written.
    if (!rows) {
        m_prompt.tell(rows.refusal());
        return;
    }
    importRows(*rows);
}

void TImportForm::importRows(const StockImportRows &rows)
{
    // Each way out below enables the window again before its message appears.
    setEnabled(false); // no second command while the rows go in
    LostImportCheck check;
    try {
        check.barcodes = rows.barcodes();
        // Must be counted before the import, as it is the figure a later count is compared with.
        // With 5 items before and 3 rows that have a barcode, a later count of 8 points to a saved
        // import and 5 to one that was not.
        check.before = CountItemsWithBarcodes(m_dm.database(), check.barcodes, inHundredths(kCounting));
        check.adds = rows.rowsWithBarcode();
        const QList<qlonglong> added = ImportStockItems(
            m_dm.database(), rows, TodayCode(), [this](qint64 done, qint64 total) {
                m_prompt.progress(kImporting, static_cast<int>(done), static_cast<int>(total));
            });
        m_prompt.progressDone();
        setEnabled(true);
        // The import is known to be in, so a doubt left by an earlier try no longer needs a check.
        m_lost.reset();
        m_prompt.tell(QStringLiteral("%1 stock items were imported.").arg(added.size()));
    } catch (const DatabaseError &e) {
        m_prompt.progressDone();
        setEnabled(true);
        // Both conditions are needed. A connection lost before the commit leaves nothing saved,
        // and an error in the commit with the connection still up is reported as a plain failure.
        if (e.connectionLost() && e.duringCommit()) {
            // Not "nothing was imported": the server may have committed before the link went.
            m_lost = check;
            m_prompt.error(check.lostMessage());
        } else {
            m_prompt.error(QStringLiteral("Nothing was imported. ") + e.message());
        }
    } catch (const MostrelError &e) {
        m_prompt.progressDone();
        setEnabled(true);
        m_prompt.error(QStringLiteral("Nothing was imported. ") + e.message());
    }
}

void TImportForm::done(int result)
{
    // Closing the window also ends here, so the table and any pending check are dropped and do not
    // show up if the same window is opened again.
    closeFile();
    QDialog::done(result);
}
