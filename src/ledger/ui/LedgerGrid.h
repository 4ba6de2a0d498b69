#pragma once
// A read-only grid over a ledger dataset: whole rows, the dataset's current row
// and the grid's current row kept in step both ways.

#include <QAbstractTableModel>
#include <QTableView>

class ParadoxTable;

struct LedgerColumn {
    QString field;
    QString title;
};

class LedgerTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    LedgerTableModel(ParadoxTable &table, QList<LedgerColumn> columns, QObject *parent = nullptr);
    void setColumns(QList<LedgerColumn> columns);
    const QList<LedgerColumn> &columns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ParadoxTable &m_table;
    QList<LedgerColumn> m_columns;
};

class LedgerGrid : public QTableView {
    Q_OBJECT
public:
    explicit LedgerGrid(QWidget *parent = nullptr);
    void bind(ParadoxTable &table, const QList<LedgerColumn> &columns);
    LedgerTableModel *ledgerModel() const { return m_model; }
    // Columns of every field of the dataset, titled with the field names.
    void showAllFields();

    // Qt's own type-ahead collects keys into a longer prefix; the pickers search per key.
    void keyboardSearch(const QString &) override {}

private:
    void followTable();
    ParadoxTable *m_table = nullptr;
    LedgerTableModel *m_model = nullptr;
    bool m_syncing = false;
};

class QDialog;
class QPushButton;

// A picker's layout: the grid over the window and its "Close" button (BitBtn1)
// below on the right; returns the button for the caller to connect.
QPushButton *LayOutPicker(QDialog *picker, LedgerGrid *grid, int width, int height);
