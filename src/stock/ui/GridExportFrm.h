#pragma once
// The grid export window: a read-only list of rows (whole rows selected,
// columns at most 100 pixels wide) and "Export Grid", which writes the whole
// list to a CSV file of the grid export format. Closing it closes the list.

#include "core/DatasetModel.h"

#include <QDialog>

class DBGrid;
class DataSource;
class Dataset;
class Prompt;
class QPushButton;

class TGridExportForm : public QDialog {
    Q_OBJECT
public:
    TGridExportForm(Dataset &list, QList<GridColumn> columns, Prompt &prompt, QWidget *parent = nullptr);
    ~TGridExportForm() override;

    DBGrid *JvDBGrid1 = nullptr;
    QPushButton *JvBitBtn2 = nullptr;
    QPushButton *CloseButton = nullptr;

public Q_SLOTS:
    void JvBitBtn2Click();

protected:
    void done(int result) override;

private:
    Dataset &m_list;
    QList<GridColumn> m_columns;
    Prompt &m_prompt;
    DataSource *m_source;
};
