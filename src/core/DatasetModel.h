#pragma once
// A dataset as a table model for grids: the columns a screen chooses, with their
// titles and widths; editing a cell puts the row into edit and sets the field,
// as typing into a data-aware grid does.

#include "core/DataSource.h"

#include <QAbstractTableModel>
#include <QList>

#include <functional>

struct GridColumn {
    QString field;
    QString title;      // empty: the field's name
    int width = 0;      // in pixels; 0 lets the view choose
    bool readOnly = false;
    QString format;     // "0.00", "0000/00/00" (date codes) or empty
};

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(DataSource *source, QList<GridColumn> columns = {}, QObject *parent = nullptr);

    DataSource *source() const { return m_source; }
    Dataset *dataset() const { return m_source ? m_source->dataset() : nullptr; }
    const QList<GridColumn> &columns() const { return m_columns; }
    void setColumns(QList<GridColumn> columns);
    // Columns of every field of the open dataset, when none were chosen.
    GridColumn column(int index) const;
    void setColumnReadOnly(const QString &field, bool readOnly);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Text of a value as the grid shows it.
    static QString displayText(const QVariant &value, const FieldDef &def, const QString &format);

    // Whether a row may be edited at all, asked each time one of its cells would
    // be: a grid whose document is closed opens no editor and takes no value,
    // whatever keys or windows came before.
    void setEditableWhen(std::function<bool(int row)> editable) { m_editableWhen = std::move(editable); }
    bool rowEditable(int row) const { return !m_editableWhen || m_editableWhen(row); }

    // Colours and other roles a screen adds (red below the markup, green over stock).
    using RoleHook = std::function<QVariant(int row, const QString &field, int role)>;
    void setRoleHook(RoleHook hook) { m_hook = std::move(hook); }

Q_SIGNALS:
    // A value typed into a cell was refused (conversion or database error).
    void editRefused(const QString &message);

private:
    void reset();
    bool active() const;

    QPointer<DataSource> m_source;
    QList<GridColumn> m_columns;
    RoleHook m_hook;
    std::function<bool(int row)> m_editableWhen;
};
