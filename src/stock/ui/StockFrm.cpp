/*
 * Runs the stock administration dialog around one shared dataset: the grid and the edit fields are
 * bound to m_dm.StockSource, while the handlers act on m_dm.StockTable. Showing the form loads the
 * list and locks the fields; Insert and Edit unlock them, and a successful Save or an Undo locks
 * them again. The head-office quantity is a plain label with no binding, so handlers that may
 * change the current item end with refreshHQQty. Loading, saving, deleting and printing run inside
 * RunOrShowError, which turns a failure into a message. Closing goes through done, which settles a
 * pending change and closes the dataset, so the next show has to load it again.
 */
#include "StockFrm.h"
#include "core/ui/Named.h"

#include "ImportFrm.h"
#include "StockScreens.h"

#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "core/ui/DBGrid.h"
#include "core/ui/FieldLink.h"
#include "stock/BarcodeLabels.h"
#include "stock/StockFile.h"
#include "stock/print/LabelPrint.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kScreen = QStringLiteral("Stock");
// Told by ledgerKeepsStock when the LMStockEnable setting is on and Insert, Edit or Save is
// refused.
const QString kViewerMessage = QStringLiteral("Do stock in ledmoor!");
// Shared by the grid's two date columns and by the date fields addEdit makes, so that a date looks
// the same in both places.
const QString kDateMask = QStringLiteral("0000/00/00");

// Adding, removing or moving a column needs the same change in StockSortFields, because
// JvDBGrid1TitleClick hands on nothing but the column number. Qty spells out its fourth value only
// to reach the fifth, the display format.
QList<GridColumn> stockColumns()
{
    // In the order of StockSortFields: a title click sorts by the column's field.
    return {
        {QStringLiteral("Description"), QStringLiteral("Description"), 220},
        {QStringLiteral("CostPrice"), QStringLiteral("Cost Price"), 80},
        {QStringLiteral("SalesPrice"), QStringLiteral("Sales Price 1"), 95},
        {QStringLiteral("SalesPrice2"), QStringLiteral("Sales Price 2"), 95},
        {QStringLiteral("Qty"), QStringLiteral("Qty"), 60, false, QStringLiteral("0.00")},
        {QStringLiteral("ModelNo"), QStringLiteral("Model No"), 90},
        {QStringLiteral("LMStockNo"), QStringLiteral("Stock No"), 90, true},
        {QStringLiteral("Nr"), QStringLiteral("No"), 60, true}, // the key is the server's to give
        {QStringLiteral("BranchNo"), QStringLiteral("BranchNo"), 60},
        {QStringLiteral("ExtraDescr"), QStringLiteral("ExtraDescr"), 160},
        {QStringLiteral("Barcode"), QStringLiteral("Barcode"), 110},
        {QStringLiteral("DateCreated"), QStringLiteral("Date Created"), 85, true, kDateMask},
        {QStringLiteral("DateChanged"), QStringLiteral("Date Changed"), 85, true, kDateMask},
        {QStringLiteral("NonStockItem"), QStringLiteral("NonStockItem"), 80},
    };
}

} // namespace

// setEditable must come after buildControls: it walks the links made there and uses
// m_nonStockLink, which is null until then. No stock is read here; that waits for FormShow. m_sort
// starts with the default order so that sortClause has an answer before the first show.
TStockForm::TStockForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt), m_printer(printer), m_sort(kDefaultStockSort)
{
    setObjectName(QStringLiteral("StockForm"));
    setWindowTitle(QStringLiteral("Stock Administration"));
    buildControls();
    setEditable(false);
}

TStockForm::~TStockForm() = default;

// Meant to run once, from the constructor: addEdit appends to m_editLinks, so a second run would
// leave two sets of links in it. Callbacks that need a control or a link connect after it has been
// created.
void TStockForm::buildControls()
{
    auto *layout = new QVBoxLayout(this);

    MainMenu1 = named(new QMenuBar(this), QStringLiteral("MainMenu1"));
    QMenu *file = MainMenu1->addMenu(QStringLiteral("File"));
    const auto menuEntry = [this](QMenu *menu, const QString &name, const QString &caption) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    FullBarcodeList1 = menuEntry(file, QStringLiteral("FullBarcodeList1"), QStringLiteral("Full Barcode List"));
    DeleteStockItem1 = menuEntry(file, QStringLiteral("DeleteStockItem1"), QStringLiteral("Delete Stock Item"));
    ClearallHQStock1 = menuEntry(file, QStringLiteral("ClearallHQStock1"), QStringLiteral("Clear all HQ Stock"));
    ClearAllStock1 = menuEntry(file, QStringLiteral("ClearAllStock1"), QStringLiteral("Clear All Stock"));
    QMenu *imports = MainMenu1->addMenu(QStringLiteral("Imports"));
    ImportStock1 = menuEntry(imports, QStringLiteral("ImportStock1"), QStringLiteral("Import Stock"));
    connect(FullBarcodeList1, &QAction::triggered, this, &TStockForm::FullBarcodeList1Click);
    connect(ImportStock1, &QAction::triggered, this, &TStockForm::ImportStock1Click);
    connect(DeleteStockItem1, &QAction::triggered, this, &TStockForm::DeleteStockItem1Click);
    connect(ClearallHQStock1, &QAction::triggered, this, &TStockForm::ClearallHQStock1Click);
    connect(ClearAllStock1, &QAction::triggered, this, &TStockForm::ClearAllStock1Click);
    // A QDialog has no menu bar of its own, so the layout is given this one and keeps it above the
    // grid.
    layout->setMenuBar(MainMenu1);

    JvDBGrid1 = named(new DBGrid(&m_dm.StockSource, stockColumns(), this), QStringLiteral("JvDBGrid1"));
    JvDBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Both filters are needed by eventFilter: key events arrive at the grid itself, but wheel
    // events arrive at its viewport.
    JvDBGrid1->installEventFilter(this);
    JvDBGrid1->viewport()->installEventFilter(this);
    connect(JvDBGrid1, &DBGrid::titleClicked, this, &TStockForm::JvDBGrid1TitleClick);
    connect(JvDBGrid1, &QAbstractItemView::clicked, this, &TStockForm::JvDBGrid1CellClick);
    connect(JvDBGrid1, &QAbstractItemView::doubleClicked, this, &TStockForm::JvDBGrid1CellClick);
    connect(JvDBGrid1, &DBGrid::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    layout->addWidget(JvDBGrid1, 1);

    // The speed buttons above the edit page.
    auto *strip = new QHBoxLayout;
    const auto speedButton = [this, strip](const QString &name, QStyle::StandardPixmap icon, const QString &hint) {
        auto *b = named(new QToolButton(this), name);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        strip->addWidget(b);
        return b;
    };
    InsertButton = speedButton(QStringLiteral("InsertButton"), QStyle::SP_FileIcon, QStringLiteral("Insert Stock Item"));
    EditButton = speedButton(QStringLiteral("EditButton"), QStyle::SP_FileDialogDetailedView, QStringLiteral("Edit Stock Item"));
    SaveButton = speedButton(QStringLiteral("SaveButton"), QStyle::SP_DialogSaveButton, QStringLiteral("Save Stock Item"));
    JvSpeedButton1 = speedButton(QStringLiteral("JvSpeedButton1"), QStyle::SP_DialogResetButton, QStringLiteral("Undo Changes"));
    strip->addStretch(1);
    connect(InsertButton, &QToolButton::clicked, this, &TStockForm::InsertButtonClick);
    connect(EditButton, &QToolButton::clicked, this, &TStockForm::EditButtonClick);
    connect(SaveButton, &QToolButton::clicked, this, &TStockForm::SaveButtonClick);
    connect(JvSpeedButton1, &QToolButton::clicked, this, &TStockForm::JvSpeedButton1Click);
    layout->addLayout(strip);

    auto *bottom = new QHBoxLayout;
    PageControl1 = named(new QTabWidget(this), QStringLiteral("PageControl1"));
    auto *page = named(new QWidget(PageControl1), QStringLiteral("StockEdit"));
    PageControl1->addTab(page, QStringLiteral("Stock Edit"));
    auto *grid = new QGridLayout(page);
    const auto label = [page, grid](const QString &caption, int row, int column) {
        grid->addWidget(new QLabel(caption, page), row, column);
    };

    // The last argument decides who may type: fields passed true are opened and locked by
    // setEditable, fields passed false stay read-only for the life of the form.
    DescriptionEdit = addEdit(QStringLiteral("DescriptionEdit"), QStringLiteral("Description"), true);
    ExtraDescrEdit = addEdit(QStringLiteral("ExtraDescrEdit"), QStringLiteral("ExtraDescr"), true);
    CostPriceEdit = addEdit(QStringLiteral("CostPriceEdit"), QStringLiteral("CostPrice"), true);
    SalesPriceEdit = addEdit(QStringLiteral("SalesPriceEdit"), QStringLiteral("SalesPrice"), true);
    SalesPrice2Edit = addEdit(QStringLiteral("SalesPrice2Edit"), QStringLiteral("SalesPrice2"), true);
    QtyEdit = addEdit(QStringLiteral("QtyEdit"), QStringLiteral("Qty"), true);
    AlertQtyEdit = addEdit(QStringLiteral("AlertQtyEdit"), QStringLiteral("AlertQty"), true);
    StartingQtyEdit = addEdit(QStringLiteral("StartingQtyEdit"), QStringLiteral("StartingQty"), true);
    BarcodeEdit = addEdit(QStringLiteral("BarcodeEdit"), QStringLiteral("Barcode"), true);
    ModelNoEdit = addEdit(QStringLiteral("ModelNoEdit"), QStringLiteral("ModelNo"), true);
    LMStockNoEdit = addEdit(QStringLiteral("LMStockNoEdit"), QStringLiteral("LMStockNo"), false);
    DateCreatedEdit = addEdit(QStringLiteral("DateCreatedEdit"), QStringLiteral("DateCreated"), false);
    DateChangedEdit = addEdit(QStringLiteral("DateChangedEdit"), QStringLiteral("DateChanged"), false);
    NrEdit = addEdit(QStringLiteral("NrEdit"), QStringLiteral("Nr"), false);
    QFont bold = LMStockNoEdit->font();
    bold.setBold(true);
    LMStockNoEdit->setFont(bold);
    // These four are the fields that never open for typing, so they lose the frame that would make
    // them look like input boxes.
    for (QLineEdit *e : {LMStockNoEdit, DateCreatedEdit, DateChangedEdit, NrEdit})
        e->setFrame(false);

    NonStockItemCheck = named(new QCheckBox(QStringLiteral("Non Stock Item"), page), QStringLiteral("NonStockItemCheck"));
    NonStockItemCheck->setToolTip(
        QStringLiteral("Check this option if it is a non stock item, remove check if it is a stock item."));
    // Kept in its own member because it is a CheckBoxLink and can't go into m_editLinks;
    // setEditable therefore has to switch it separately.
    m_nonStockLink = new CheckBoxLink(NonStockItemCheck, &m_dm.StockSource, QStringLiteral("NonStockItem"));
    connect(m_nonStockLink, &CheckBoxLink::editRefused, this, [this](const QString &m) { m_prompt.error(m); });

    JvSpeedButton2 = named(new QToolButton(page), QStringLiteral("JvSpeedButton2"));
    JvSpeedButton2->setText(QStringLiteral("..."));
    JvSpeedButton2->setToolTip(QStringLiteral("Print Barcodes"));
    connect(JvSpeedButton2, &QToolButton::clicked, this, &TStockForm::JvSpeedButton2Click);
    // Not linked to the dataset: this is a print option that JvSpeedButton2Click reads, so it
    // stays usable while the item's fields are locked and ticking it never makes the item count as
    // changed.
    CheckBox1 = named(new QCheckBox(QStringLiteral("Barcode Item Qty"), page), QStringLiteral("CheckBox1"));
    HQQtyLabel = named(new QLabel(QStringLiteral("HQ Qty Left:"), page), QStringLiteral("HQQtyLabel"));
    HQQtyLeft = named(new QLabel(page), QStringLiteral("HQQtyLeft"));

    label(QStringLiteral("Description:"), 0, 0);
    // Spans columns 1 to 3. The two descriptions fill rows 0 and 1 this way, which is why the
    // right-hand pairs in columns 2 and 3 start at row 2; the bar code row spans the same columns
    // below them.
    grid->addWidget(DescriptionEdit, 0, 1, 1, 3);
    label(QStringLiteral("Extra Descr:"), 1, 0);
    grid->addWidget(ExtraDescrEdit, 1, 1, 1, 3);
    label(QStringLiteral("Cost Price (Incl VAT):"), 2, 0);
    grid->addWidget(CostPriceEdit, 2, 1);
    label(QStringLiteral("Selling Price (Incl VAT):"), 3, 0);
    grid->addWidget(SalesPriceEdit, 3, 1);
    label(QStringLiteral("Selling Price 2 (Incl VAT):"), 4, 0);
    grid->addWidget(SalesPrice2Edit, 4, 1);
    label(QStringLiteral("Qty:"), 5, 0);
    grid->addWidget(QtyEdit, 5, 1);
    label(QStringLiteral("Alert Qty:"), 6, 0);
    grid->addWidget(AlertQtyEdit, 6, 1);
    label(QStringLiteral("Starting Qty:"), 7, 0);
    grid->addWidget(StartingQtyEdit, 7, 1);
    label(QStringLiteral("Bar Code:"), 8, 0);
    auto *barcodeRow = new QHBoxLayout;
    barcodeRow->addWidget(BarcodeEdit, 1);
    barcodeRow->addWidget(JvSpeedButton2);
    barcodeRow->addWidget(CheckBox1);
    grid->addLayout(barcodeRow, 8, 1, 1, 3);
    label(QStringLiteral("Model No:"), 9, 0);
    grid->addWidget(ModelNoEdit, 9, 1);
    grid->addWidget(NonStockItemCheck, 10, 1);
    label(QStringLiteral("Stock no:"), 2, 2);
    grid->addWidget(LMStockNoEdit, 2, 3);
    label(QStringLiteral("Date Created:"), 3, 2);
    grid->addWidget(DateCreatedEdit, 3, 3);
    label(QStringLiteral("Date Changed:"), 4, 2);
    grid->addWidget(DateChangedEdit, 4, 3);
    label(QStringLiteral("No:"), 5, 2);
    grid->addWidget(NrEdit, 5, 3);
    grid->addWidget(HQQtyLabel, 6, 2);
    grid->addWidget(HQQtyLeft, 6, 3);
    // Row 11 is the first one below the last used row, 10. It takes the spare height, so the
    // fields stay together at the top when the page grows.
    grid->setRowStretch(11, 1);

    // The tab order follows the page rather than the order of creation, with the print option
    // between Bar Code and Model No. The fields that never open are left out.
    QWidget *order[] = {DescriptionEdit, ExtraDescrEdit, CostPriceEdit, SalesPriceEdit, SalesPrice2Edit, QtyEdit,
                        AlertQtyEdit, StartingQtyEdit, BarcodeEdit, CheckBox1, ModelNoEdit, NonStockItemCheck};
    // Starts at 1 because each step joins an entry to the one before it: 12 controls give 11
    // calls.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    bottom->addWidget(PageControl1, 1);

    auto *buttons = new QVBoxLayout;
    const auto button = [this, buttons](const QString &name, const QString &caption) {
        auto *b = NamedButton(this, name, caption);
        buttons->addWidget(b);
        return b;
    };
    Button1 = button(QStringLiteral("Button1"), QStringLiteral("Save"));
    Button2 = button(QStringLiteral("Button2"), QStringLiteral("Edit"));
    Button3 = button(QStringLiteral("Button3"), QStringLiteral("Insert"));
    // Hidden but still connected; its slot calls InsertButtonClick, the same one the speed button
    // above the page uses.
    Button3->hide();
    Button4 = button(QStringLiteral("Button4"), QStringLiteral("Search for Stock"));
    Button4->setEnabled(false); // until a stock search window is lent (setStockSearch)
    buttons->addStretch(1);
    JvBitBtn2 = button(QStringLiteral("JvBitBtn2"), QStringLiteral("Update to LM"));
    JvBitBtn2->setToolTip(QStringLiteral(
        "Only Description, Extra description and the 2 sales prices will be updated to Ledmoor"));
    JvBitBtn2->setEnabled(false); // until a ledger update is lent (setLedgerUpdate) and the folder exists
    JvBitBtn1 = button(QStringLiteral("JvBitBtn1"), QStringLiteral("Close"));
    connect(Button1, &QPushButton::clicked, this, &TStockForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TStockForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TStockForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TStockForm::Button4Click);
    connect(JvBitBtn1, &QPushButton::clicked, this, &TStockForm::JvBitBtn1Click);
    connect(JvBitBtn2, &QPushButton::clicked, this, &TStockForm::JvBitBtn2Click);
    bottom->addLayout(buttons);
    layout->addLayout(bottom);

    resize(1000, 700);
}

// Makes a line edit tied to one field of the stock source and returns it for the caller to place.
// It begins as a child of the form and moves to the edit page when the page's grid layout takes
// it. Only an editable field's link is remembered in m_editLinks; the link of any other field is
// locked once here, and setEditable never reaches it.
QLineEdit *TStockForm::addEdit(const QString &name, const QString &field, bool editable)
{
    auto *edit = named(new QLineEdit(this), name);
    auto *link = new FieldLink(edit, &m_dm.StockSource, field);
    // Goes by the field's name: DateCreated and DateChanged match today, and a new field whose
    // name starts with Date would get the date mask as well.
    if (field.startsWith(QStringLiteral("Date")))
        link->setDisplayFormat(kDateMask);
    connect(link, &FieldLink::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    if (editable)
        m_editLinks << link;
    else
        link->setReadOnly(true);
    return edit;
}

// Passing an empty function takes the search away again and disables the button.
void TStockForm::setStockSearch(std::function<void(QWidget *)> search)
{
    m_search = std::move(search);
    Button4->setEnabled(static_cast<bool>(m_search));
}

// The folder is looked up during this call only, so a changed LMPath setting shows on the button
// after the next call. JvBitBtn2Click tests the function again but not the folder.
void TStockForm::setLedgerUpdate(std::function<void(qlonglong)> update)
{
    m_ledgerUpdate = std::move(update);
    JvBitBtn2->setEnabled(m_ledgerUpdate && QFileInfo(m_dm.settings().readString(Keys::LMPath)).isDir());
}

// Opens or locks the controls and nothing more: it neither starts an edit in the dataset nor saves
// or cancels one. Callers have to bring the dataset into the matching state themselves.
void TStockForm::setEditable(bool editable)
{
    // as_const keeps the loop from detaching the list, which a range-for over a non-const QList
    // may do.
    for (FieldLink *link : std::as_const(m_editLinks))
        link->setReadOnly(!editable);
    m_nonStockLink->setReadOnly(!editable);
}

// True means the caller must stop, and the user has already been told why. Insert, Edit and Save
// ask here; deleting and clearing go through Admit instead. The setting is read at each call, so a
// change takes effect without reopening the form.
bool TStockForm::ledgerKeepsStock()
{
    if (!m_dm.settings().readBool(Keys::LMStockEnable))
        return false;
    m_prompt.tell(kViewerMessage);
    return true;
}

void TStockForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Running FormShow then would reload the list and lock the fields in the middle of
    // an edit.
    if (!event->spontaneous())
        FormShow();
}

// Runs at each show the program asks for, not just the first, because done closes the dataset. An
// order chosen by a title click is therefore forgotten when the form closes. If loading fails, the
// message appears and the rest still runs; refreshHQQty copes with a dataset that isn't open.
void TStockForm::FormShow()
{
    m_sort = kDefaultStockSort;
    RunOrShowError(m_prompt, [&] { LoadStockList(m_dm.StockTable, m_sort); });
    if (QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        // Takes the screen's full usable width but keeps the height and the vertical position: on
        // an area 1920 wide, the starting 1000 by 700 becomes 1920 by 700.
        setGeometry(area.x(), y(), area.width(), height());
    }
    // No HQAddress setting means this is the head office itself. The flag must be set before
    // refreshHQQty, which returns at once when it is false; that is also why both labels, once
    // cleared below, stay empty.
    m_headOffice = m_dm.settings().readString(Keys::HQAddress).isEmpty();
    if (m_headOffice) {
        HQQtyLabel->setText(QStringLiteral("HQ Qty Left:"));
        refreshHQQty();
    } else {
        HQQtyLabel->clear();
        HQQtyLeft->clear();
    }
    // Needed on later shows: done drops a pending change without locking the fields, so they may
    // still be open from last time.
    setEditable(false);
}

// Works out the quantity left from the current item's Qty and the quantity in its closed
// transfers, and writes it to the label. It queries the database for each item that has a number,
// so each call costs a round trip.
void TStockForm::refreshHQQty()
{
    if (!m_headOffice)
        return;
    const Dataset &stock = m_dm.StockTable;
    if (!stock.isActive() || stock.currentRow() < 0) {
        HQQtyLeft->clear();
        return;
    }
    const bool shown = RunOrShowError(m_prompt, [&] {
        // An item without a number yet has no transfers to look up, so the query is skipped and a
        // default Money stands in.
        const Money transferred = stock.isNull(QStringLiteral("Nr"))
            ? Money()
            : ClosedTransferQty(m_dm.database(), stock.integer(QStringLiteral("Nr")));
        HQQtyLeft->setText(HQQtyLeftText(stock.money(QStringLiteral("Qty")), transferred));
    });
    // Without this, a failed query would leave the previous item's quantity standing beside the
    // new one.
    if (!shown)
        HQQtyLeft->clear();
}

bool TStockForm::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses and releases and wheel steps in the grid show the item they end on.
    if ((watched == JvDBGrid1 && (event->type() == QEvent::KeyRelease))
        || (watched == JvDBGrid1->viewport() && event->type() == QEvent::Wheel)) {
        // The base class's answer is handed back unchanged, so the refresh doesn't swallow the
        // event.
        const bool handled = QDialog::eventFilter(watched, event);
        refreshHQQty();
        return handled;
    }
    return QDialog::eventFilter(watched, event);
}

void TStockForm::JvDBGrid1CellClick()
{
    refreshHQQty();
}

void TStockForm::JvDBGrid1TitleClick(int column)
{
    const QString next = StockSortAfterTitleClick(m_sort, column);
    RunOrShowError(m_prompt, [&] {
        LoadStockList(m_dm.StockTable, next);
        // Set only once the list has loaded. If loading fails, sortClause still gives the old
        // order and the next title click is worked out from that.
        m_sort = next;
    });
    refreshHQQty();
}

void TStockForm::InsertButtonClick()
{
    if (ledgerKeepsStock())
        return;
    // The fields open only after the new item has been appended; on failure the screen stays as it
    // was.
    if (!RunOrShowError(m_prompt, [&] { AppendStockItem(m_dm.StockTable, TodayCode()); }))
        return;
    setEditable(true);
    DescriptionEdit->setFocus();
    refreshHQQty();
}

// Only unlocks the fields. The dataset isn't touched here, so pressing Edit and then closing
// without typing needs no cancel from this method.
void TStockForm::EditButtonClick()
{
    if (ledgerKeepsStock())
        return;
    setEditable(true);
    DescriptionEdit->setFocus();
}

void TStockForm::SaveButtonClick()
{
    if (ledgerKeepsStock())
        return;
    // Leaves early on failure with the fields still open, so the user can correct what was typed
    // and save again.
    if (!RunOrShowError(m_prompt, [&] { SaveStockItem(m_dm.StockTable, TodayCode()); }))
        return;
    setEditable(false);
    refreshHQQty();
}

// Doesn't ask ledgerKeepsStock, so a pending change can be dropped even when that setting would
// refuse to save it. Cancelling an insert may make another item current, hence the refresh.
void TStockForm::JvSpeedButton1Click()
{
    m_dm.StockTable.cancel();
    setEditable(false);
    refreshHQQty();
}

void TStockForm::Button4Click()
{
    // The slot is public and can be called without the button, so a disabled button alone isn't
    // enough to protect the call below.
    if (!m_search)
        return;
    // The label is refreshed as soon as this returns, so a lent function should return only after
    // the user has finished searching.
    m_search(this);
    refreshHQQty();
}

void TStockForm::JvBitBtn1Click()
{
    // QDialog turns this into a reject, which ends in done, so the question about unsaved changes
    // is asked here too.
    close();
}

void TStockForm::JvBitBtn2Click()
{
    const Dataset &stock = m_dm.StockTable;
    if (!m_ledgerUpdate || !stock.isActive() || stock.currentRow() < 0)
        return;
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to Update to ledmoor. this will only update Description, Extra descr and Sales prices!")))
        return;
    // Checked after the question, so a user below level 4 answers first and is refused then: level
    // 3 gets the message, level 4 goes through.
    if (m_dm.UserRights() < 4) {
        m_prompt.tell(QStringLiteral("You don't have permission to go in here!"));
        return;
    }
    m_ledgerUpdate(stock.integer(QStringLiteral("Nr")));
}

// Prints labels for the dataset's current row, not for all selected rows. The same settings object
// builds the rows and drives the printing, so both work from one reading of the settings.
void TStockForm::JvSpeedButton2Click()
{
    const Dataset &stock = m_dm.StockTable;
    if (!stock.isActive() || stock.currentRow() < 0)
        return;
    LabelItem item;
    item.description = stock.text(QStringLiteral("Description"));
    item.barcode = stock.text(QStringLiteral("Barcode"));
    item.lmStockNo = stock.text(QStringLiteral("LMStockNo"));
    item.salesPrice = stock.money(QStringLiteral("SalesPrice"));
    item.qty = stock.money(QStringLiteral("Qty"));
    const LabelSettings settings = ReadLabelSettings(m_dm.settings());
    const QList<LabelFields> rows = SingleItemLabelRows(item, CheckBox1->isChecked(), settings);
    if (rows.isEmpty()) {
        m_prompt.tell(QStringLiteral("There are no labels to print."));
        return;
    }
    RunOrShowError(m_prompt, [&] {
        const LabelRun run = PrintLabels(m_printer, m_dm.StartFolder, settings, rows);
        QStringList notices = run.notices;
        if (!run.narrowBars.isEmpty())
            notices << run.narrowBars;
        // The layout notice goes first and is told once in the life of this form object; showing
        // the form again doesn't reset the flag. With a notice A, narrow bars B and layout notice
        // C, the first print tells C, A, B on three lines and the next one A, B.
        if (!run.layoutNotice.isEmpty() && !m_layoutNoticeShown) {
            notices.prepend(run.layoutNotice);
            m_layoutNoticeShown = true;
        }
        if (!notices.isEmpty())
            m_prompt.tell(notices.join(QLatin1Char('\n')));
    });
}

void TStockForm::FullBarcodeList1Click()
{
    if (!m_dm.Admit(kScreen, QStringLiteral("Full Barcode List"), m_prompt))
        return;
    ShowBarcodeLabels(m_dm, m_prompt, m_printer, LabelSources::StockA, 0, this);
}

void TStockForm::ImportStock1Click()
{
    {
        // The block destroys the import window before the list is read again. Its result isn't
        // looked at: the list is reloaded however the window was closed.
        TImportForm import(m_dm, m_prompt, this);
        import.exec();
    }
    // The new items join the list.
    RunOrShowError(m_prompt, [&] {
        // Uses the current order, so an import doesn't undo the user's choice of sorting.
        LoadStockList(m_dm.StockTable, m_sort);
    });
    refreshHQQty();
}

void TStockForm::DeleteStockItem1Click()
{
    if (!m_dm.Admit(kScreen, QStringLiteral("Delete Stock Item"), m_prompt))
        return;
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to Delete the selected Stock Item!")))
        return;
    RunOrShowError(m_prompt, [&] {
        m_dm.StockTable.remove(); // the current item only, whatever rows are selected
    });
    // Back in Browse there is no edit left, so the fields lock. If the removal failed during an
    // edit, the state is still Edit or Insert and the fields stay open for it.
    if (m_dm.StockState() == QLatin1String("Browse"))
        setEditable(false);
    refreshHQQty();
}

void TStockForm::ClearallHQStock1Click()
{
    clearStock(QStringLiteral("Clear all HQ Stock"), true);
}

void TStockForm::ClearAllStock1Click()
{
    clearStock(QStringLiteral("Clear All Stock"), false);
}

// Shared by both clear commands. The order matters: admission, then the question, then dropping
// the pending change, and only then the delete.
void TStockForm::clearStock(const QString &action, bool headOfficeOnly)
{
    if (!m_dm.Admit(kScreen, action, m_prompt))
        return;
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to Delete ALL THE STOCK!!!!")))
        return;
    // An unsaved change belongs to an item that is about to go: re-reading must not
    // post it back after the delete.
    m_dm.StockTable.cancel();
    setEditable(false);
    RunOrShowError(m_prompt, [&] {
        if (headOfficeOnly)
            DeleteHQStock(m_dm.database());
        else
            DeleteAllStock(m_dm.database());
        // In the same run as the delete, so a failed delete skips it and shows its message over
        // the list as it was.
        m_dm.StockTable.requery();
    });
    refreshHQQty();
}

void TStockForm::done(int result)
{
    const QString state = m_dm.StockState();
    if (state == QLatin1String("Edit") || state == QLatin1String("Insert")) {
        // Returning without calling QDialog::done keeps the dialog open with the edit untouched.
        if (!m_prompt.ask(QStringLiteral("Do you want to exit without saving?")))
            return;
        m_dm.StockTable.cancel();
    }
    m_dm.StockTable.close(); // other screens open it with their own statements
    // Comes last because it hides the dialog and ends exec; by then the dataset is already closed
    // for whoever called.
    QDialog::done(result);
}
