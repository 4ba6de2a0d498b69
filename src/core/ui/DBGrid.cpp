/*
 * Keeps the grid's current row and the dataset's equal, whichever moves first. A move in the grid
 * goes through currentChanged to moveTo, a move of the dataset comes back through followDataset,
 * and m_syncing stops one from setting off the other. Typed values go from the delegate through
 * the model to the dataset; a refusal returns as the model's editRefused signal, which sets
 * m_refused for the delegate to read.
 */
#include "DBGrid.h"

#include "core/Errors.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>

// Enter in an editor: the value first, synchronously; the key on to the grid only when it was taken.
class DBGrid::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(DBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // The view's commit and the model's refusal both run inside the emit below, so the
                // flag is cleared before it and can be read right after.
                m_grid->m_refused = false;
                Q_EMIT commitData(editor);
                if (m_grid->m_refused)
                    return true;
                Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
                return false;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    DBGrid *m_grid;
};

DBGrid::DBGrid(DataSource *source, QList<GridColumn> columns, QWidget *parent)
    : QTableView(parent), m_model(new DatasetModel(source, columns, this))
{
    setModel(m_model);
    setItemDelegate(new Delegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setSectionsClickable(true);
    // Widths come after setModel because the header has no sections before it; a width of 0 or
    // less keeps the default.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].width > 0)
            setColumnWidth(i, columns[i].width);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DBGrid::titleClicked);
    connect(m_model, &DatasetModel::editRefused, this, [this](const QString &message) {
        m_refused = true;
        Q_EMIT editRefused(message);
    });
    // Only a dataset the source already has at this point is followed through its signals.
    if (Dataset *ds = source->dataset()) {
        connect(ds, &Dataset::currentChanged, this, &DBGrid::followDataset);
        connect(ds, &Dataset::rowsReset, this, [this] { followDataset(dataset() ? dataset()->currentRow() : -1); });
    }
}

int DBGrid::columnOfField(const QString &field) const
{
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (m_model->column(c).field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void DBGrid::focusField(const QString &field)
{
    const int c = columnOfField(field);
    if (c < 0 || !dataset())
        return;
    setFocus();
    setCurrentIndex(m_model->index(std::max(dataset()->currentRow(), 0), c));
}

// The open editor is found through the focus, so one without the focus is left alone.
void DBGrid::commitEditor()
{
    QWidget *editor = QApplication::focusWidget();
    if (isEditing() && editor && viewport()->isAncestorOf(editor))
        commitData(editor);
}

void DBGrid::cancelEditor()
{
    QWidget *editor = QApplication::focusWidget();
    if (isEditing() && editor && viewport()->isAncestorOf(editor))
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void DBGrid::showEvent(QShowEvent *event)
{
    if (dataset() && dataset()->isActive())
        followDataset(dataset()->currentRow());
    QTableView::showEvent(event);
}

// Qt's own handler picks a cell when none is current, which would move the dataset, so the row is
// aligned before it runs.
void DBGrid::focusInEvent(QFocusEvent *event)
{
    if (dataset() && dataset()->isActive() && currentIndex().row() != dataset()->currentRow())
        followDataset(dataset()->currentRow());
    QTableView::focusInEvent(event);
}

// Keeps the cursor's column, or takes 0 when no cell was current; a row outside the model leaves
// the cursor where it is.
void DBGrid::followDataset(int row)
{
    if (m_syncing)
        return;
    m_syncing = true;
    const int column = std::max(currentIndex().column(), 0);
    if (row >= 0 && row < m_model->rowCount())
        setCurrentIndex(m_model->index(row, column));
    m_syncing = false;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_syncing || !current.isValid() || !dataset() || current.row() == previous.row())
        return;
    m_syncing = true;
    try {
        dataset()->moveTo(current.row()); // posts a pending change of the row left, as leaving it does
    } catch (const MostrelError &e) {
        // The flag goes down first, or followDataset would return at once. If a move from row 2 to
        // 5 throws with the dataset still on 2, the cursor goes back to 2.
        m_syncing = false;
        Q_EMIT editRefused(e.message());
        followDataset(dataset()->currentRow());
        return;
    }
    m_syncing = false;
}
