/*
 * Shows a ParadoxTable in a table view without copying its rows: the model asks the table for the
 * row count and each cell's text when the view wants them. Changes in the table reset the model,
 * and followTable then selects the table's current row again; a row picked in the grid goes the
 * other way through moveTo. m_syncing keeps the first direction from setting off the second.
 * bind() must come first, since showAllFields and followTable do nothing before it.
 */
#include "ledger/ui/LedgerGrid.h"

#include "ledger/ParadoxTable.h"

#include <QBoxLayout>
#include <QDialog>
#include <QHeaderView>
#include <QPushButton>

LedgerTableModel::LedgerTableModel(ParadoxTable &table, QList<LedgerColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_columns(std::move(columns))
{
    // The table's signals are used here without any detail of which rows changed, so the whole
    // model is reset and views drop their old indexes.
    const auto reset = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(&m_table, &ParadoxTable::rowsChanged, this, reset);
    connect(&m_table, &ParadoxTable::closed, this, reset);
}

void LedgerTableModel::setColumns(QList<LedgerColumn> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

int LedgerTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table has no child rows; Qt asks with a valid parent to find out.
    return parent.isValid() ? 0 : m_table.recordCount();
}

int LedgerTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant LedgerTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || !m_table.isActive())
        return QVariant();
    try { // painting must never throw
        return m_table.displayText(index.row(), m_columns.at(index.column()).field);
    } catch (const std::exception &) {
        return QVariant();
    }
}

QVariant LedgerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < m_columns.size())
        return m_columns.at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

LedgerGrid::LedgerGrid(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
}

void LedgerGrid::bind(ParadoxTable &table, const QList<LedgerColumn> &columns)
{
    m_table = &table;
    // The order matters from here on. setModel creates the selection model connected below, and it
    // also connects the view's own reset to modelReset; followTable is connected later and so runs
    // after it, otherwise the view would clear the row just selected.
    m_model = new LedgerTableModel(table, columns, this);
    setModel(m_model);
    connect(&table, &ParadoxTable::scrolled, this, &LedgerGrid::followTable);
    connect(m_model, &QAbstractItemModel::modelReset, this, &LedgerGrid::followTable);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        // Ignores the row changes followTable makes itself, which only mirror where the table
        // already stands.
        if (m_syncing || !m_table || !m_table->isActive() || !current.isValid())
            return;
        m_table->moveTo(current.row());
    });
    followTable();
}

// Needs an open table and leaves the columns alone otherwise. Replacing them resets the model, and
// by that signal followTable restores the selected row.
void LedgerGrid::showAllFields()
{
    if (!m_table || !m_table->isActive())
        return;
    QList<LedgerColumn> columns;
    for (const QString &f : m_table->fieldNames())
        columns << LedgerColumn{f, f};
    m_model->setColumns(columns);
}

void LedgerGrid::followTable()
{
    if (!m_table || !m_model)
        return;
    // setCurrentIndex emits currentRowChanged before it returns, so the flag must cover the whole
    // update.
    m_syncing = true;
    // A closed table counts as row -1, which, like a row past the model's end, clears the
    // selection instead.
    const int row = m_table->isActive() ? m_table->currentRow() : -1;
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex index = m_model->index(row, 0);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clearSelection();
    }
    m_syncing = false;
}

QPushButton *LayOutPicker(QDialog *picker, LedgerGrid *grid, int width, int height)
{
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->horizontalHeader()->setStretchLastSection(true);
    auto *close = new QPushButton(QStringLiteral("Close"), picker);
    close->setObjectName(QStringLiteral("BitBtn1"));
    // Keeps Enter in the picker from pressing "Close" as the dialog's default button.
    close->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(picker);
    layout->addWidget(grid);
    layout->addLayout(buttons);
    picker->resize(width, height);
    return close;
}
