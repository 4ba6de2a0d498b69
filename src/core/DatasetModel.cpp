/*
 * Presents the rows of a dataset to Qt views as a table and passes cell edits back to it. The
 * dataset's row signals become the matching model notifications, while a change of the source's
 * enabled state or a row reset makes views read everything again. Reads go from data() through
 * column() to a field index and on to displayText(); edits pass flags() and setData(), which both
 * ask rowEditable(). Rows and cells are served only while active() holds, so a disabled source or
 * a closed dataset looks like a table without rows.
 */
#include "DatasetModel.h"

#include "core/DateCodes.h"
#include "core/Errors.h"

#include <QRegularExpression>

DatasetModel::DatasetModel(DataSource *source, QList<GridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_source(source), m_columns(std::move(columns))
{
    if (!source)
        return;
    connect(source, &DataSource::enabledChanged, this, &DatasetModel::reset);
    if (Dataset *ds = source->dataset()) {
        connect(ds, &Dataset::rowsReset, this, &DatasetModel::reset);
        connect(ds, &Dataset::rowInserted, this, [this](int row) {
            if (!active())
                return;
            // The model keeps no rows of its own, so the begin and end calls enclose nothing; they
            // tell views to shift their indexes and selections at this row.
            beginInsertRows(QModelIndex(), row, row);
            endInsertRows();
        });
        connect(ds, &Dataset::rowRemoved, this, [this](int row) {
            if (!active())
                return;
            beginRemoveRows(QModelIndex(), row, row);
            endRemoveRows();
        });
        connect(ds, &Dataset::rowChanged, this, [this](int row) {
            if (!active() || row < 0)
                return;
            // The signal names no field, so the whole row is announced, from the first to the last
            // column.
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        });
    }
}

bool DatasetModel::active() const
{
    return m_source && m_source->isEnabled() && dataset() && dataset()->isActive();
}

void DatasetModel::reset()
{
    beginResetModel();
    endResetModel();
}

void DatasetModel::setColumns(QList<GridColumn> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

void DatasetModel::setColumnReadOnly(const QString &field, bool readOnly)
{
    // Marks every column showing this field. No signal follows: flags() picks the mark up the next
    // time a view asks.
    for (GridColumn &c : m_columns)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            c.readOnly = readOnly;
}

GridColumn DatasetModel::column(int index) const
{
    // value() gives a default GridColumn for an index out of range, where at() would assert.
    if (!m_columns.isEmpty())
        return m_columns.value(index);
    GridColumn c;
    if (dataset() && index >= 0 && index < dataset()->fieldCount())
        c.field = dataset()->field(index).name;
    return c;
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() || !active() ? 0 : dataset()->recordCount();
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    if (!m_columns.isEmpty())
        return static_cast<int>(m_columns.size());
    return dataset() && dataset()->isActive() ? dataset()->fieldCount() : 0;
}

namespace {
// A date code typed as the grid shows it ("2025/01/20"): the mask's slashes
// are skipped, as a masked edit skips them.
QVariant TypedDateCode(const QVariant &typed)
{
    // "2025/01/20" becomes "20250120"; "2025/1/20" does not match and goes on to the dataset as
    // typed.
    static const QRegularExpression shown(QStringLiteral("^\\s*(\\d{4})/(\\d{2})/(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = shown.match(typed.toString());
    return m.hasMatch() ? QVariant(m.captured(1) + m.captured(2) + m.captured(3)) : typed;
}
} // namespace

QString DatasetModel::displayText(const QVariant &value, const FieldDef &def, const QString &format)
{
    if (value.isNull())
        return QString();
    if (format == QLatin1String("0000/00/00")) {
        const qlonglong code = value.toLongLong();
        if (code == 0)
            return QString();
        // Padding to eight digits keeps the slices in place: 20250120 gives 2025/01/20, and 5
        // gives 0000/00/05. The calendar is not consulted here.
        const QString digits = QString::number(code).rightJustified(8, QLatin1Char('0'));
        return digits.left(4) + QLatin1Char('/') + digits.mid(4, 2) + QLatin1Char('/') + digits.mid(6, 2);
    }
    if (def.kind == FieldDef::Kind::Decimal || format == QLatin1String("0.00"))
        return Money::fromVariant(value).toString();
    return value.toString();
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !active())
        return QVariant();
    const GridColumn c = column(index.column());
    Dataset *ds = dataset();
    const int fi = ds->fieldIndex(c.field);
    if (fi < 0)
        return QVariant();
    // The hook comes before the dataset's own answer and can replace any role, display and edit
    // text included. An invalid QVariant from it means the normal answer applies.
    if (m_hook) {
        const QVariant v = m_hook(index.row(), c.field, role);
        if (v.isValid())
            return v;
    }
    const FieldDef &def = ds->field(fi);
    switch (role) {
    case Qt::DisplayRole:
        return displayText(ds->value(index.row(), fi), def, c.format);
    case Qt::EditRole: {
        const QVariant v = ds->value(index.row(), fi);
        // The date format is dropped for editing, so a code held as a whole number opens as
        // 20250120 without slashes. Null becomes an empty text.
        return v.isNull() ? QString() : displayText(v, def, c.format == QLatin1String("0000/00/00") ? QString() : c.format);
    }
    case Qt::TextAlignmentRole:
        return def.kind == FieldDef::Kind::Text ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !active() || !rowEditable(index.row()))
        return false;
    const GridColumn c = column(index.column());
    Dataset *ds = dataset();
    const QVariant typed = c.format == QLatin1String("0000/00/00") ? TypedDateCode(value) : value;
    try {
        // The dataset reads and sets fields by name on its current row, so it has to stand on the
        // edited row first. The move is inside the try so that an error it raises also ends in
        // editRefused.
        ds->moveTo(index.row());
        const QVariant old = ds->value(c.field);
        // The second test tells null from an empty text: a null left empty counts as unchanged,
        // while a stored empty text left empty does not and is set again.
        if (old.toString() == typed.toString() && old.isNull() == typed.toString().isEmpty())
            return true; // nothing typed: no edit state for a cell merely left
        ds->edit();
        ds->setValue(c.field, typed);
    } catch (const MostrelError &e) {
        Q_EMIT editRefused(e.message());
        return false;
    }
    return true;
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || !active())
        return f;
    const GridColumn c = column(index.column());
    const int fi = dataset()->fieldIndex(c.field);
    // fi is tested before field(fi) uses it, and the caller's row function is asked last, only for
    // cells that are editable otherwise.
    if (!c.readOnly && !dataset()->isReadOnly() && fi >= 0 && !dataset()->field(fi).calculated
        && rowEditable(index.row()))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // active() is not asked here, so chosen columns keep their titles while the dataset is closed.
    const GridColumn c = column(section);
    return c.title.isEmpty() ? c.field : c.title;
}
