#include "SaleLinesGrid.h"

#include "InvoiceFrm.h"

#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/ui/DBGrid.h"
#include "pos/DocumentCodes.h"

#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

SaleLinesGrid::SaleLinesGrid(TInvoiceForm &form) : QObject(&form), m_form(form) {}

DBGrid *SaleLinesGrid::build(QWidget *parent)
{
    m_grid = new DBGrid(&m_form.m_dm.InvoiceItemSource, {}, parent);
    m_grid->setObjectName(QStringLiteral("JvDBGrid1"));
    m_grid->setToolTip(QStringLiteral("Invoice Items, Press 'F1' to return to add Product"));
    m_grid->verticalHeader()->hide(); // the "Line No" column numbers the lines
    connect(m_grid, &DBGrid::editRefused, this, [this](const QString &m) { m_form.m_prompt.error(m); });
    // A refused line counts as offered until it is changed, saved or given up.
    Dataset &lines = m_form.m_dm.InvoiceItemTable;
    connect(&lines, &Dataset::rowChanged, this, [this] { m_refused = false; });
    connect(&lines, &Dataset::stateChanged, this, [this] { m_refused = false; });
    m_grid->datasetModel()->setRoleHook([this](int row, const QString &, int role) {
        return role == Qt::ForegroundRole ? colour(row) : QVariant();
    });
    // Only the lines of a sale that is open (as last read from the server) can be
    // edited: the grid of any other document opens no editor, whatever keys or
    // windows came before. Writes are checked against the stored sale as well.
    m_grid->datasetModel()->setEditableWhen([this](int) { return m_form.dataLinksEnabled() && m_form.state() == DocState::Open; });
    m_form.JvDBGrid1 = m_grid;
    return m_grid;
}

void SaleLinesGrid::setColumnTitles()
{
    const QString comment = m_form.m_dm.settings().readString(Keys::CommentDescr);
    m_grid->datasetModel()->setColumns({
        {QStringLiteral("DBGLineNo"), QStringLiteral("Line No"), 55, true},
        {QStringLiteral("Description"), QStringLiteral("Description"), 220},
        {QStringLiteral("LMStockNo"), QStringLiteral("LM Stock No"), 90, true},
        {QStringLiteral("Qty"), QStringLiteral("Qty"), 60},
        {QStringLiteral("Price"), QStringLiteral("Price"), 80, true},
        {QStringLiteral("SellingPrice"), QStringLiteral("Full Price"), 80, true},
        {QStringLiteral("Comment"), comment, 80},
        {QStringLiteral("Discount"), QStringLiteral("Discount %"), 80, true},
    });
    const QList<int> widths = {55, 220, 90, 60, 80, 80, 80, 80};
    for (int i = 0; i < widths.size(); ++i)
        m_grid->setColumnWidth(i, widths[i]);
}

void SaleLinesGrid::applyLocks()
{
    DatasetModel *model = m_grid->datasetModel();
    const bool markup = m_form.m_dm.settings().readInteger(Keys::MinimumMarkup) != 0;
    const bool unlocked = m_form.overrideOn() || m_form.rightsAtLeast(4);
    model->setColumnReadOnly(QStringLiteral("Price"), !markup && !unlocked);
    model->setColumnReadOnly(QStringLiteral("Discount"), !unlocked);
}

void SaleLinesGrid::entered()
{
    applyLocks();
    Dataset &lines = m_form.m_dm.InvoiceItemTable;
    if (!lines.isActive() || lines.isEmpty())
        return;
    RunOrShowError(m_form.m_prompt, [&] {
        lines.last(); // a line still being changed is saved first, as moving off it does
        m_grid->focusField(QStringLiteral("Qty"));
    });
}

void SaleLinesGrid::left()
{
    // A line the server refused and nobody changed since is not offered again on
    // the way out: the cashier has just been told; the next action says it again.
    if (m_refused)
        return;
    afterLineChange();
}

bool SaleLinesGrid::saveLine()
{
    Dataset &lines = m_form.m_dm.InvoiceItemTable;
    if (!lines.isActive() || (lines.state() != Dataset::State::Edit && lines.state() != Dataset::State::Insert))
        return true;
    // A line the server refuses stays in edit so it can be corrected; one the
    // stored sale refuses (closed elsewhere) cannot be, and the sale is read again.
    const bool saved = RunWriteOrReread(m_form.m_prompt, [&] { lines.post(); }, [this] { m_form.rereadDocument(); });
    m_refused = !saved && lines.isActive() && (lines.state() == Dataset::State::Edit || lines.state() == Dataset::State::Insert);
    return saved;
}

void SaleLinesGrid::afterLineChange()
{
    if (saveLine())
        m_form.RecalcSaleTotals();
}

// Enter saves the line and goes back to the barcode; a refused line stays in the grid.
void SaleLinesGrid::enterPressed()
{
    if (!saveLine())
        return;
    m_form.RecalcSaleTotals();
    m_form.Edit1->setFocus();
}

bool SaleLinesGrid::keyPress(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
    case Qt::Key_Return:
    case Qt::Key_Enter: // in an open cell editor too: the grid has handed its value over already
        m_grid->commitEditor();
        enterPressed();
        return true;
    case Qt::Key_F3:
    case Qt::Key_F8:
    case Qt::Key_F9:
    case Qt::Key_F10: {
        // The line first, then what the key does elsewhere on the screen.
        m_grid->commitEditor();
        afterLineChange();
        const int key = event->key();
        if (key == Qt::Key_F3)
            m_form.SearchButtonClick();
        else if (key == Qt::Key_F8)
            m_form.SuLoginClick();
        else if (key == Qt::Key_F9)
            m_form.SuDisableClick();
        else
            m_form.InvoiceDetailClick();
        return true;
    }
    case Qt::Key_Delete:
        if (m_grid->isEditing())
            return false;
        GridDeleteLine();
        return true;
    default:
        return false;
    }
}

void SaleLinesGrid::GridDeleteLine()
{
    if (m_form.isClosedState()) {
        m_form.m_prompt.tell(QStringLiteral("You can't delete an item on an closed Invoice!"));
        return;
    }
    Dataset &lines = m_form.m_dm.InvoiceItemTable;
    if (!lines.isActive() || lines.isEmpty())
        return;
    if (m_form.m_prompt.ask(QStringLiteral("Are you sure you want to delete line ") + lines.text(QStringLiteral("Description")))) {
        // The stored sale decides (the rule every line write runs): another till may
        // have closed it since this screen read it.
        RunWriteOrReread(m_form.m_prompt, [&] { lines.remove(); }, [this] { m_form.rereadDocument(); });
    }
    m_form.RecalcSaleTotals();
    m_form.Edit1->setFocus();
}

void SaleLinesGrid::refreshStockOnHand()
{
    const IniFile &ini = m_form.m_dm.settings();
    m_minimumMarkup = ini.readInteger(Keys::MinimumMarkup);
    m_disallowNegativeQty = ini.readBool(Keys::NegQty);
    m_onHand.clear();
    m_onHandOf = m_form.documentNr();
    if (m_onHandOf && m_disallowNegativeQty)
        m_onHand = StockOnHandOfLines(m_form.m_dm.database(), m_onHandOf);
}

bool SaleLinesGrid::keepsStockOnHandOf(qlonglong documentNr) const
{
    const IniFile &ini = m_form.m_dm.settings();
    return documentNr == m_onHandOf && ini.readInteger(Keys::MinimumMarkup) == m_minimumMarkup
           && ini.readBool(Keys::NegQty) == m_disallowNegativeQty;
}

void SaleLinesGrid::setStockOnHand(qlonglong stockNr, std::optional<int> onHand)
{
    if (!m_disallowNegativeQty)
        return;
    if (onHand)
        m_onHand.insert(stockNr, *onHand);
    else
        m_onHand.remove(stockNr);
}

QVariant SaleLinesGrid::colour(int row) const
{
    if (m_form.state() != DocState::Open)
        return QVariant();
    switch (SaleLineColour(SaleLineAt(m_form.m_dm.InvoiceItemTable, row), m_minimumMarkup, m_disallowNegativeQty, m_onHand)) {
    case LineColour::BelowMinimumPrice: return QColor(Qt::red);
    case LineColour::OverStockOnHand: return QColor(Qt::darkGreen);
    case LineColour::Plain: break;
    }
    return QVariant();
}
