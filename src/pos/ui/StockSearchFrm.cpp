/*
 * Runs the window that finds a stock item and passes it to the screen that opened it. Searches,
 * function keys and title clicks work on the data module's one stock dataset: a search moves its
 * cursor, a change of column or order reads it again, and the grid shows the result. Function keys
 * and buttons end in the same slots, which go through scan, while typing in an edit goes through
 * quickSearch; both report errors through the prompt. handOver then takes the dataset's current
 * item and calls what the opener plugged in, so SearchMode and the callbacks must be set before
 * showing. FormShow prepares each showing: position, focus, row colours and starting row.
 */
#include "pos/ui/StockSearchFrm.h"

#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "core/ui/DBGrid.h"
#include "core/ui/Named.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// rowRole uses both colours for the text of a row, not its background, which is left to the
// highlighted column.
const QColor TStockSearchForm::ShortColor = QColor(0x00, 0xFF, 0x00);
const QColor TStockSearchForm::LayBuyColor = QColor(0xFF, 0x00, 0xFF);

// The controls are children of the dialog and go with it. dm and prompt are kept as references, so
// both must outlive the window.
TStockSearchForm::TStockSearchForm(TDataForm2 &dm, Prompt &prompt, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt)
{
    setObjectName(QStringLiteral("StockSearchForm"));
    setWindowTitle(QStringLiteral("Stock Search (F4 for List focus)"));

    DescriptionSearch = named(new QLineEdit(this), QStringLiteral("DescriptionSearch"));
    Label1 = BuddyLabel(this, QStringLiteral("Label1"), QStringLiteral("Desc. search (F1):"), DescriptionSearch);
    Button5 = NamedButton(this, QStringLiteral("Button5"), QStringLiteral("First Desc (F2)"));
    Button7 = NamedButton(this, QStringLiteral("Button7"), QStringLiteral("Next Desc (F3)"));
    Barcodesearch = named(new QLineEdit(this), QStringLiteral("Barcodesearch"));
    Label2 = BuddyLabel(this, QStringLiteral("Label2"), QStringLiteral("Barc. search (F5):"), Barcodesearch);
    Button6 = NamedButton(this, QStringLiteral("Button6"), QStringLiteral("First Barc(F6)"));
    Button8 = NamedButton(this, QStringLiteral("Button8"), QStringLiteral("Next Barc (F7)"));
    ExtDSearch = named(new QLineEdit(this), QStringLiteral("ExtDSearch"));
    Label3 = BuddyLabel(this, QStringLiteral("Label3"), QStringLiteral("Extra D search (F9)"), ExtDSearch);
    JvBitBtn1 = NamedButton(this, QStringLiteral("JvBitBtn1"), QStringLiteral("First E&xt D"));
    JvBitBtn2 = NamedButton(this, QStringLiteral("JvBitBtn2"), QStringLiteral("Next &Ext D"));

    // The positions of these columns matter: FormShow highlights columns 0, 1 and 3 by number, and
    // JvDBGrid1TitleClick uses a column's number as an index into StockSearchColumn::All. Moving a
    // column here means changing both.
    JvDBGrid1 = new DBGrid(&m_dm.StockSource,
                           {{StockSearchColumn::Description, QStringLiteral("Description"), 240, true},
                            {StockSearchColumn::Barcode, QStringLiteral("Barcode"), 130, true},
                            {StockSearchColumn::LMStockNo, QStringLiteral("Stock No"), 100, true},
                            {StockSearchColumn::ExtraDescr, QStringLiteral("ExtraDescr"), 200, true}},
                           this);
    JvDBGrid1->setObjectName(QStringLiteral("JvDBGrid1"));
    JvDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers); // typing searches, it never edits
    JvDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    JvDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    JvDBGrid1->horizontalHeader()->setStretchLastSection(true);
    // Colours are asked for while the grid paints, so rowRole has to stay cheap and must not move
    // the dataset's cursor.
    JvDBGrid1->datasetModel()->setRoleHook(
        [this](int row, const QString &field, int role) { return rowRole(row, field, role); });

    LayBuyLabel = new QLabel(QStringLiteral("This color has Lay Buy Items"), this);
    LayBuyLabel->setObjectName(QStringLiteral("LayBuyLabel"));
    QPalette labelPalette = LayBuyLabel->palette();
    labelPalette.setColor(QPalette::WindowText, LayBuyColor);
    LayBuyLabel->setPalette(labelPalette);
    LayBuyLabel->hide();
    JvBitBtn3 = NamedButton(this, QStringLiteral("JvBitBtn3"), QStringLiteral("Close"));

    auto *searches = new QGridLayout;
    const QList<QList<QWidget *>> rows{{Label1, DescriptionSearch, Button5, Button7},
                                       {Label2, Barcodesearch, Button6, Button8},
                                       {Label3, ExtDSearch, JvBitBtn1, JvBitBtn2}};
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            searches->addWidget(rows[r][c], r, c);
    // The edits' column takes the spare width; labels and buttons keep their own size.
    searches->setColumnStretch(1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(LayBuyLabel);
    bottom->addStretch();
    bottom->addWidget(JvBitBtn3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(searches);
    layout->addWidget(JvDBGrid1, 1);
    layout->addLayout(bottom);
    // place() counts on this height when it puts the window near the bottom of the screen.
    setFixedSize(720, 380);

    // One key handler for every control.
    for (QWidget *w : std::initializer_list<QWidget *>{DescriptionSearch, Button5, Button7, Barcodesearch, Button6, Button8,
                                                       ExtDSearch, JvBitBtn1, JvBitBtn2, JvDBGrid1, JvBitBtn3})
        w->installEventFilter(this);

    // textEdited fires for the user's typing but not for setText, so filling an edit from code
    // starts no search.
    connect(DescriptionSearch, &QLineEdit::textEdited, this, &TStockSearchForm::DescriptionSearchChange);
    connect(Barcodesearch, &QLineEdit::textEdited, this, &TStockSearchForm::BarcodesearchChange);
    connect(ExtDSearch, &QLineEdit::textEdited, this, &TStockSearchForm::ExtDSearchChange);
    connect(Button5, &QPushButton::clicked, this, &TStockSearchForm::Button5Click);
    connect(Button7, &QPushButton::clicked, this, &TStockSearchForm::Button7Click);
    connect(Button6, &QPushButton::clicked, this, &TStockSearchForm::Button6Click);
    connect(Button8, &QPushButton::clicked, this, &TStockSearchForm::Button8Click);
    connect(JvBitBtn1, &QPushButton::clicked, this, &TStockSearchForm::JvBitBtn1Click);
    connect(JvBitBtn2, &QPushButton::clicked, this, &TStockSearchForm::JvBitBtn2Click);
    // Closing this way hands nothing over and leaves SearchMode as the opener set it.
    connect(JvBitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    connect(JvDBGrid1, &DBGrid::titleClicked, this, &TStockSearchForm::JvDBGrid1TitleClick);
    connect(JvDBGrid1, &QAbstractItemView::doubleClicked, this, &TStockSearchForm::JvDBGrid1DblClick);
}

TStockSearchForm::~TStockSearchForm() = default;

// --- showing ----------------------------------------------------------------------

void TStockSearchForm::showEvent(QShowEvent *event)
{
    // The base class goes first because QDialog may position the window itself; place(), called
    // from FormShow, must have the last word.
    QDialog::showEvent(event);
    FormShow();
}

void TStockSearchForm::place()
{
    const QScreen *s = screen();
    // Without a screen a 1024 x 768 one is assumed. There the window goes to x = 10, y = 768 - 400
    // = 368, and its 380 pixels of height end at 748, 20 above the bottom edge. Adding g.x() and
    // g.y() keeps it on its own monitor when that one does not start at 0, 0.
    const QRect g = s ? s->geometry() : QRect(0, 0, 1024, 768);
    move(g.x() + 10, g.y() + g.height() - 400);
}

void TStockSearchForm::FormShow()
{
    place();
    // SearchField is shared by all windows of the program, so the focus starts in the edit for the
    // column last searched, even if that was in another window. With "ExtraDescr", for example,
    // ExtDSearch gets the focus and column 3 the highlight. An empty field, as at the program's
    // first showing, falls through to the description.
    if (SearchField == StockSearchColumn::Barcode || SearchField == StockSearchColumn::LMStockNo) {
        Barcodesearch->setFocus();
        highlight(1);
    } else if (SearchField == StockSearchColumn::ExtraDescr) {
        ExtDSearch->setFocus();
        highlight(3);
    } else {
        // The list is not read again here: it stays in the order the opener loaded.
        SearchField = StockSearchColumn::Description;
        SearchOrder = StockSearchColumn::Description;
        DescriptionSearch->setFocus();
        highlight(0);
    }
    // Cleared before the guarded reads below: if one of them fails, what was not reached stays off
    // or empty instead of keeping the values of the previous showing.
    m_negQty = m_layBuys = false;
    m_openLayBuys = OpenLayBuyQuantities();
    RunOrShowError(m_prompt, [&] {
        const IniFile &settings = m_dm.settings();
        m_negQty = settings.readBool(Keys::NegQty);
        m_layBuys = settings.readBool(Keys::LayBuyEnable);
        // A sale may start with a stock code half typed in its barcode edit; the list then opens
        // at that code. With nothing typed the cursor stays where the opener left it.
        if (settings.readBool(Keys::LMStockNoBarcode) && SearchMode == StockSearchMode::Invoice && m_saleBarcodeText) {
            const QString typed = m_saleBarcodeText();
            if (!typed.isEmpty())
                QuickFindStock(m_dm.StockTable, StockSearchColumn::LMStockNo, typed);
        }
        // One grouped query per showing; drawing a row only looks its code up.
        if (m_layBuys)
            m_openLayBuys = OpenLayBuyQuantities(m_dm.database());
    });
    // Follows the setting alone, so the legend shows even when no row has open lay-buys.
    LayBuyLabel->setVisible(m_layBuys);
    if (m_dm.StockTable.isActive() && m_dm.StockTable.currentRow() >= 0) {
        // The opener may have moved the stock file while the window was hidden.
        const QModelIndex here = JvDBGrid1->model()->index(m_dm.StockTable.currentRow(), 0);
        JvDBGrid1->setCurrentIndex(here);
        JvDBGrid1->scrollTo(here);
    }
    // The flags and quantities behind the row colours may have changed although the rows did not,
    // so the repaint is asked for here.
    JvDBGrid1->viewport()->update();
}

// --- keys -------------------------------------------------------------------------

bool TStockSearchForm::FormKeyDown(int key)
{
    const auto focusAndSelect = [](QLineEdit *edit) {
        edit->setFocus();
        edit->selectAll();
    };
    switch (key) {
    case Qt::Key_F1: focusAndSelect(DescriptionSearch); break;
    case Qt::Key_F2: Button5Click(); break;
    case Qt::Key_F3: Button7Click(); break;
    case Qt::Key_F4: JvDBGrid1->setFocus(); break;
    case Qt::Key_F5: focusAndSelect(Barcodesearch); break;
    case Qt::Key_F6: Button6Click(); break;
    case Qt::Key_F7: Button8Click(); break;
    case Qt::Key_F9: focusAndSelect(ExtDSearch); break;
    case Qt::Key_F10: JvBitBtn1->click(); break;
    case Qt::Key_F12: JvBitBtn2->click(); break;
    default: return false;
    }
    return true;
}

bool TStockSearchForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // The cast relies on the check above: a KeyPress event is a QKeyEvent.
    auto *key = static_cast<QKeyEvent *>(event);
    // Function keys come before the checks on the watched control, so they work the same wherever
    // the focus is.
    if (FormKeyDown(key->key()))
        return true;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == JvDBGrid1) {
        // Enter on the list chooses the item. Returning true also keeps the key from the dialog,
        // where Enter could press a default button.
        if (enter) {
            JvDBGrid1Enter();
            return true;
        }
        const QString text = key->text();
        // Plain printable characters search the list. Combinations with Ctrl or Alt are passed on,
        // so that they are not mistaken for typed text.
        if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            JvDBGrid1KeyPress(text);
            return true;
        }
    } else if (enter && (watched == DescriptionSearch || watched == Barcodesearch || watched == ExtDSearch)) {
        // Enter in a search edit just moves to the list; a second Enter there hands the item over.
        JvDBGrid1->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// --- searching --------------------------------------------------------------------

bool TStockSearchForm::lmStockNoBarcode() const
{
    // A missing settings file counts as "off". The check is needed here because
    // BarcodesearchChange and the barcode buttons call this outside RunOrShowError.
    return m_dm.SettingsFile && m_dm.SettingsFile->readBool(Keys::LMStockNoBarcode);
}

QString TStockSearchForm::barcodeColumn() const
{
    // One edit serves both codes, and the setting decides which column it searches. Typing, First
    // and Next all ask here, so they agree on the column.
    return lmStockNoBarcode() ? StockSearchColumn::LMStockNo : StockSearchColumn::Barcode;
}

void TStockSearchForm::setSearchOrder(const QString &order)
{
    SearchOrder = order;
    ReloadStockSearch(m_dm.StockTable, SearchOrder);
}

void TStockSearchForm::useSearchColumn(const QString &column)
{
    // Staying on the same column keeps the list as it is, so typing does not read it again at each
    // key, and a descending order chosen by a title click survives further searches in that
    // column.
    if (SearchField == column)
        return;
    SearchField = column;
    setSearchOrder(column);
}

void TStockSearchForm::quickSearch(const QString &column, const QString &text)
{
    RunOrShowError(m_prompt, [&] {
        // The order is switched before the search, so that the cursor is placed in the list as it
        // was just read.
        useSearchColumn(column);
        QuickFindStock(m_dm.StockTable, column, text);
    });
}

void TStockSearchForm::DescriptionSearchChange(const QString &text)
{
    quickSearch(StockSearchColumn::Description, text);
}

void TStockSearchForm::BarcodesearchChange(const QString &text)
{
    quickSearch(barcodeColumn(), text);
}

void TStockSearchForm::ExtDSearchChange(const QString &text)
{
    quickSearch(StockSearchColumn::ExtraDescr, text);
}

// Shared by the First and Next buttons. First may switch the column and order; Next leaves both
// alone and goes on in the list as it stands.
void TStockSearchForm::scan(const QString &column, QLineEdit *edit, bool fromFirst)
{
    RunOrShowError(m_prompt, [&] {
        if (fromFirst)
            useSearchColumn(column);
        ScanStock(m_dm.StockTable, column, edit->text(), fromFirst);
    });
    // Outside the guarded part, so the list gets the focus even after a search that failed.
    JvDBGrid1->setFocus();
}

void TStockSearchForm::Button5Click()
{
    scan(StockSearchColumn::Description, DescriptionSearch, true);
}

void TStockSearchForm::Button7Click()
{
    scan(StockSearchColumn::Description, DescriptionSearch, false);
}

void TStockSearchForm::Button6Click()
{
    scan(barcodeColumn(), Barcodesearch, true);
}

void TStockSearchForm::Button8Click()
{
    scan(barcodeColumn(), Barcodesearch, false);
}

void TStockSearchForm::JvBitBtn1Click()
{
    scan(StockSearchColumn::ExtraDescr, ExtDSearch, true);
}

void TStockSearchForm::JvBitBtn2Click()
{
    scan(StockSearchColumn::ExtraDescr, ExtDSearch, false);
}

void TStockSearchForm::JvDBGrid1KeyPress(const QString &text)
{
    // Keys on the list search the column last used and never switch it, so there must be one.
    if (SearchField.isEmpty())
        return;
    RunOrShowError(m_prompt, [&] {
        // Each key is a search of its own: typed characters do not add up.
        QuickFindStock(m_dm.StockTable, SearchField, text.left(1));
    });
}

// --- order and colours ------------------------------------------------------------

void TStockSearchForm::JvDBGrid1TitleClick(int column)
{
    if (column < 0 || column >= StockSearchColumn::All.size())
        return;
    const QString field = StockSearchColumn::All.at(column);
    // Set directly rather than through useSearchColumn, which returns early for the current
    // column: a second click on the same title would then never reach NextStockSearchOrder.
    SearchField = field;
    RunOrShowError(m_prompt, [&] { setSearchOrder(NextStockSearchOrder(SearchOrder, field)); });
    highlight(column);
}

void TStockSearchForm::highlight(int column)
{
    m_highlighted = column;
    // The highlight comes from rowRole, not from the data, so changing the number alone would not
    // repaint the grid.
    JvDBGrid1->viewport()->update();
}

QVariant TStockSearchForm::rowRole(int row, const QString &field, int role) const
{
    if (role == Qt::BackgroundRole) {
        // The hook is given a field name, so the highlighted column's number is turned into its
        // field first. At -1 no column is highlighted.
        if (m_highlighted >= 0 && field == JvDBGrid1->fieldOfColumn(m_highlighted))
            return QApplication::palette().color(QPalette::ToolTipBase);
        return QVariant();
    }
    // With both settings off no row can be marked, and the lookups below are skipped.
    if (role != Qt::ForegroundRole || (!m_negQty && !m_layBuys))
        return QVariant();
    const Dataset &stock = m_dm.StockTable;
    // Values are read by row number, so painting leaves the dataset's current row, the item to be
    // handed over, untouched.
    const Money qty = Money::fromVariant(stock.value(row, stock.fieldIndex(QStringLiteral("Qty"))));
    const Money open = m_layBuys ? m_openLayBuys.of(stock.value(row, stock.fieldIndex(QStringLiteral("LMStockNo")))) : Money();
    // A row gets one text colour at most; MarkStockRow decides which when both marks could apply.
    switch (MarkStockRow(qty, open, m_negQty, m_layBuys)) {
    case StockRowMark::Short: return ShortColor;
    case StockRowMark::LayBuy: return LayBuyColor;
    case StockRowMark::None: break;
    }
    return QVariant();
}

// --- handing the item over --------------------------------------------------------

void TStockSearchForm::JvDBGrid1DblClick()
{
    // The clicked index is not used: handOver goes by the dataset's current row.
    handOver(false);
}

void TStockSearchForm::JvDBGrid1Enter()
{
    handOver(true);
}

// withEnter tells a choice by Enter from a double click. A SearchMode that is neither "Invoice"
// nor "Purchases" matches no branch, and the window stays open.
void TStockSearchForm::handOver(bool withEnter)
{
    const Dataset &stock = m_dm.StockTable;
    if (!stock.isActive() || stock.currentRow() < 0)
        return; // no item to hand over
    if (SearchMode == StockSearchMode::Invoice) {
        // Cleared before the callback runs, so a second Enter or double click during it cannot add
        // the item twice. One setting of SearchMode therefore serves one hand-over, and the opener
        // sets it again for the next.
        SearchMode.clear();
        const bool ran = RunOrShowError(m_prompt, [&] {
            if (m_insertProduct)
                m_insertProduct();
        });
        // The error has been shown; the window stays open and is not accepted.
        if (!ran)
            return;
        // After a double click the focus is left alone; Enter puts the cashier back in the barcode
        // edit, ready for the next item.
        if (withEnter && m_focusSaleBarcode)
            m_focusSaleBarcode();
        accept();
    } else if (SearchMode == StockSearchMode::Purchases) {
        SearchMode.clear();
        const bool ran = RunOrShowError(m_prompt, [&] {
            // Here withEnter goes into the append itself, while the purchase grid gets the focus
            // after either kind of choice.
            AppendPurchaseLineFromStock(m_dm.StockTable, m_dm.PurchaseItemTable, withEnter);
        });
        if (!ran)
            return;
        if (m_focusPurchaseGrid)
            m_focusPurchaseGrid();
        accept();
    }
}
