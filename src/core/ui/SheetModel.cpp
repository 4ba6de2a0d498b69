/*
 * Feeds a borrowed SheetTable to Qt views: setTable() swaps the table and its row marks together,
 * and the views then pull sizes, cells and titles through the overrides, which answer zero or
 * empty while no table is set.
 */
#include "SheetModel.h"

const QColor SheetModel::NewItemColour = QColor(Qt::green);

void SheetModel::setTable(const SheetTable *table, const std::vector<bool> *marks)
{
    // Both pointers change inside the reset, so that views drop their old indexes and never pair
    // one table's rows with another's marks.
    beginResetModel();
    m_table = table;
    m_marks = marks;
    endResetModel();
}

int SheetModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat grid have no children.
    return parent.isValid() || !m_table ? 0 : static_cast<int>(m_table->rowCount());
}

int SheetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_table ? 0 : static_cast<int>(m_table->columns.size());
}

QVariant SheetModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !index.isValid())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_table->cell(index.row(), index.column());
    // Each row's colour was worked out once, when the file was read.
    if (role == Qt::BackgroundRole && m_marks && static_cast<size_t>(index.row()) < m_marks->size()
        && (*m_marks)[static_cast<size_t>(index.row())])
        return NewItemColour;
    return QVariant();
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_table)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section < m_table->columns.size() ? m_table->columns.at(section) : QVariant();
    return section < m_table->rowCount() ? QVariant(m_table->rowNumber(section)) : QVariant();
}
