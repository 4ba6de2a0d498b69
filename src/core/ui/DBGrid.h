#pragma once
// A grid over a data source: its current row is the dataset's current row (both
// ways), typing edits the dataset through the model, and a click on a column
// title is reported so the screen can re-order its rows.
//
// Enter in a cell's editor hands the value to the dataset at once: a value the
// dataset refuses keeps the editor open with the text to be corrected (the key
// goes no further); an accepted one closes the editor and the key goes on to the
// grid, so that one Enter both takes the value and does what Enter does there.

#include "core/DatasetModel.h"

#include <QTableView>

class DBGrid : public QTableView {
    Q_OBJECT
public:
    DBGrid(DataSource *source, QList<GridColumn> columns, QWidget *parent = nullptr);

    DatasetModel *datasetModel() const { return m_model; }
    Dataset *dataset() const { return m_model->dataset(); }
    // The column under a title, by its field name.
    QString fieldOfColumn(int column) const { return m_model->column(column).field; }
    int columnOfField(const QString &field) const;
    // A cell editor is open.
    bool isEditing() const { return state() == EditingState; }
    // Puts the cell cursor on a column of the current row (editing starts with typing).
    void focusField(const QString &field);
    // Hands what is typed in an open cell editor to the dataset now (the editor stays open).
    void commitEditor();
    // Closes an open cell editor without handing what was typed to the dataset.
    void cancelEditor();

Q_SIGNALS:
    void titleClicked(int column);
    // A value typed into a cell that the dataset refused.
    void editRefused(const QString &message);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // A dataset positioned before the grid was made: the grid starts on its row,
    // not on the first (which would move the dataset there).
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    class Delegate;
    void followDataset(int row);
    DatasetModel *m_model;
    bool m_syncing = false;
    bool m_refused = false; // the last value handed to the dataset was refused
};
