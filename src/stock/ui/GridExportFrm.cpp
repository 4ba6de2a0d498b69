/*
 * Shows a dataset in a read-only grid and writes it to a CSV file on request. The grid works on an
 * adjusted copy of the columns, while the export gets the columns as the caller passed them. The
 * list belongs to the caller and must outlive the window, which closes it when it is finished.
 */
#include "GridExportFrm.h"
#include "core/ui/Named.h"

#include "core/DataSource.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/ui/DBGrid.h"
#include "stock/GridExport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

TGridExportForm::TGridExportForm(Dataset &list, QList<GridColumn> columns, Prompt &prompt, QWidget *parent)
    : QDialog(parent), m_list(list), m_columns(std::move(columns)), m_prompt(prompt), m_source(new DataSource(&list, this))
{
    setObjectName(QStringLiteral("GridExportForm"));
    setWindowTitle(QStringLiteral("Grid Export"));
    auto *layout = new QVBoxLayout(this);
    // A copy, so that the width limit and the read-only flag do not reach m_columns, which the
    // export uses.
    QList<GridColumn> shown = m_columns;
    for (GridColumn &c : shown) {
        c.readOnly = true;
        // A width of 250 becomes 100, 60 stays 60, and zero or less, meaning no width was given,
        // becomes 100.
        c.width = c.width > 0 ? std::min(c.width, 100) : 100;
    }
    JvDBGrid1 = named(new DBGrid(m_source, shown, this), QStringLiteral("JvDBGrid1"));
    JvDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    JvDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JvDBGrid1->horizontalHeader()->setMaximumSectionSize(100);
    layout->addWidget(JvDBGrid1, 1);
    auto *buttons = new QHBoxLayout;
    JvBitBtn2 = named(new QPushButton(QStringLiteral("Export Grid"), this), QStringLiteral("JvBitBtn2"));
    CloseButton = named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("CloseButton"));
    buttons->addWidget(JvBitBtn2);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);
    connect(JvBitBtn2, &QPushButton::clicked, this, &TGridExportForm::JvBitBtn2Click);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    resize(900, 520);
}

TGridExportForm::~TGridExportForm() = default;

void TGridExportForm::JvBitBtn2Click()
{
    FileChoice c;
    c.title = QStringLiteral("Export Grid");
    c.filter = QStringLiteral("CSV Files (*.csv)");
    c.defaultSuffix = QStringLiteral("csv");
    c.confirmOverwrite = true;
    const QString path = m_prompt.chooseSaveFile(c);
    // An empty path means that no file was chosen, so nothing is written.
    if (path.isEmpty())
        return;
    const QString caption = QStringLiteral("Exporting to CSV/Text...");
    RunOrShowError(m_prompt, [&] {
        m_prompt.progress(caption, 0, m_list.recordCount());
        WriteGridExport(m_list, m_columns, path, [&](int done, int total) { m_prompt.progress(caption, done, total); });
        m_prompt.progressDone();
    });
}

void TGridExportForm::done(int result)
{
    // Accepting, rejecting and closing a visible dialog all end in done(), so the list is closed
    // whichever way the user leaves.
    m_list.close();
    QDialog::done(result);
}
