/*
 * Lets the user enter received quantities and costs for one goods received notice, in a modal grid
 * over the data module's shared GRNTable. The first showing loads the notice's lines, and a
 * changed row is posted by saveRow when the focus leaves the grid or the dialog closes. A refused
 * row keeps the dialog open, since done ends it only after saveRow succeeds. On the way out the
 * table is closed and the purchase lines are read again, so the calling window shows the new
 * figures.
 */
#include "GrnFrm.h"

#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/ui/DBGrid.h"
#include "core/ui/Named.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Upper limit for a column after fitting it to its contents: one that needs 350 is cut to 200, one
// that needs 80 keeps 80.
constexpr int kWidestColumn = 200;

QList<GridColumn> grnColumns()
{
    // The quantity received is kept in the line's Price2 field, so that field is not a price here.
    return {{QStringLiteral("Nr"), QStringLiteral("Nr"), 0, true},
            {QStringLiteral("LMStockNo"), QStringLiteral("Stock No"), 0, true},
            {QStringLiteral("Description"), QStringLiteral("Description"), 0, true},
            {QStringLiteral("Qty"), QStringLiteral("Qty Ordered"), 0, true, QStringLiteral("0.00")},
            {QStringLiteral("Price2"), QStringLiteral("Qty Received"), 0, false, QStringLiteral("0.00")},
            {QStringLiteral("CostPrice"), QStringLiteral("Cost Price (Excl)"), 0, false, QStringLiteral("0.00")}};
}

bool pending(const QString &stateText)
{
    return stateText == QLatin1String("Edit") || stateText == QLatin1String("Insert");
}

} // namespace

TGrnForm::TGrnForm(TDataForm2 &dm, Prompt &prompt, qlonglong noticeNr, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt), m_noticeNr(noticeNr)
{
    setObjectName(QStringLiteral("GrnForm"));
    setWindowTitle(QStringLiteral("Goods Received Notice"));
    auto *layout = new QVBoxLayout(this);
    JvDBGrid1 = named(new DBGrid(&m_dm.GRNSource, grnColumns(), this), QStringLiteral("JvDBGrid1"));
    JvDBGrid1->setColumnHidden(0, true); // the key
    JvDBGrid1->installEventFilter(this);
    connect(JvDBGrid1, &DBGrid::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    layout->addWidget(JvDBGrid1, 1);

    auto *buttons = new QHBoxLayout;
    JvSpeedButton1 = named(new QToolButton(this), QStringLiteral("JvSpeedButton1"));
    JvSpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    JvSpeedButton1->setToolTip(QStringLiteral("Undo changes"));
    JvBitBtn1 = named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("JvBitBtn1"));
    JvBitBtn1->setAutoDefault(false); // Enter belongs to the grid
    buttons->addWidget(JvSpeedButton1);
    buttons->addStretch(1);
    buttons->addWidget(JvBitBtn1);
    layout->addLayout(buttons);
    connect(JvSpeedButton1, &QToolButton::clicked, this, &TGrnForm::JvSpeedButton1Click);
    connect(JvBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    resize(760, 420);
}

void TGrnForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window, and must not load the lines again over a row being edited.
    if (!event->spontaneous() && !m_shown)
        FormShow();
}

void TGrnForm::FormShow()
{
    m_shown = true;
    RunOrShowError(m_prompt, [&] {
        Dataset &lines = m_dm.GRNTable;
        lines.close();
        lines.setSql(QStringLiteral("select Nr, LMStockNo, Description, Qty, Price2, CostPrice from invoiceitem_db "
                                    "where LinkID = ? order by Nr"),
                     {m_noticeNr});
        lines.open();
    });
    JvDBGrid1->resizeColumnsToContents();
    for (int c = 0; c < JvDBGrid1->model()->columnCount(); ++c)
        JvDBGrid1->setColumnWidth(c, std::min(JvDBGrid1->columnWidth(c), kWidestColumn));
    JvDBGrid1->focusField(QStringLiteral("Price2"));
}

bool TGrnForm::saveRow()
{
    // With nothing pending this counts as success, so callers can call it without checking first.
    if (!pending(m_dm.GRNState()))
        return true;
    // A notice closed or deleted meanwhile refuses the row: the lines are read again.
    return RunWriteOrReread(m_prompt, [&] { m_dm.GRNTable.post(); }, [this] {
        JvDBGrid1->cancelEditor();
        m_dm.GRNTable.cancel();
        m_dm.GRNTable.requery();
    });
}

void TGrnForm::JvDBGrid1Exit()
{
    saveRow();
}

void TGrnForm::JvSpeedButton1Click()
{
    // The open editor is dropped before the row, so its text cannot be written into the row again.
    // A click gives a QToolButton no focus, so the grid does not save the row before this undo
    // runs.
    JvDBGrid1->cancelEditor();
    m_dm.GRNTable.cancel();
}

bool TGrnForm::eventFilter(QObject *watched, QEvent *event)
{
    // Opening a cell editor also takes the focus from the grid, but the editor is a child of the
    // grid, so that is not treated as leaving it.
    if (watched == JvDBGrid1 && event->type() == QEvent::FocusOut && !JvDBGrid1->isAncestorOf(QApplication::focusWidget()))
        JvDBGrid1Exit();
    return QDialog::eventFilter(watched, event);
}

void TGrnForm::done(int result)
{
    // The value still in the cell editor has to reach the row first, or saveRow would post the row
    // without it. Close, Escape and the title bar all arrive here through QDialog.
    JvDBGrid1->commitEditor();
    if (!saveRow())
        return; // the row stays to be corrected or undone
    m_dm.GRNTable.close();
    RunOrShowError(m_prompt, [&] { m_dm.PurchaseItemTable.requery(); });
    QDialog::done(result);
}
