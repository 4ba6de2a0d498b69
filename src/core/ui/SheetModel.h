#pragma once
// The rows of a spreadsheet or CSV file for an import window's grid: the file's
// column names as titles, read-only cells, and marked rows (the purchase import's
// items that are not yet in the stock file) drawn on green.

#include "core/SheetTable.h"

#include <QAbstractTableModel>
#include <QColor>

#include <vector>

class SheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static const QColor NewItemColour;

    using QAbstractTableModel::QAbstractTableModel;

    // Shows the table (it must outlive the model's use of it); marks: one per row.
    void setTable(const SheetTable *table, const std::vector<bool> *marks);
    void clear() { setTable(nullptr, nullptr); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const SheetTable *m_table = nullptr;
    const std::vector<bool> *m_marks = nullptr;
};
