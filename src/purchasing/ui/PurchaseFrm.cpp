/*
 * Runs the purchasing window: a list of documents, the lines of the current one, and an import
 * page that turns a sheet into lines. The mode, found from a tag and the workstation's branch
 * setting, picks the list's query, the layout and what the closing button does. The current row of
 * the data module's InvoiceTable is the document that commands act on. Most commands first post
 * pending edits through saveDocument and saveLine, then work on the database by document number,
 * then read the tables again and call recompute to refresh totals, caption and date. Because other
 * workstations can change a document meanwhile, a refused write leads to rereadDocument, which
 * drops local edits.
 */
#include "PurchaseFrm.h"

#include "core/ui/SheetModel.h"

#include "purchasing/BranchTransfer.h"
#include "purchasing/GoodsReceived.h"
#include "purchasing/Requisitions.h"
#include "purchasing/ui/GrnFrm.h"
#include "core/CsvReader.h"
#include "purchasing/PurchaseImport.h"
#include "purchasing/XlsReader.h"
#include "purchasing/print/PurchasePrint.h"

#include "pos/DocumentCodes.h"
#include "pos/Documents.h"

#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/ui/DBGrid.h"
#include "core/ui/FieldLink.h"
#include "core/ui/Named.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

const QString kDateMask = QStringLiteral("0000/00/00");
const QString kClosingProgress = QStringLiteral("Closing the purchase invoice");
const QString kReadingProgress = QStringLiteral("Reading the file");
const QString kImportingProgress = QStringLiteral("Importing the lines");

QList<GridColumn> documentColumns()
{
    return {{QStringLiteral("BranchNo"), QStringLiteral("Branch No"), 70},
            {QStringLiteral("InvNo"), QStringLiteral("Inv No"), 70},
            {QStringLiteral("ClientName"), QStringLiteral("Name"), 200},
            {QStringLiteral("InvDate"), QStringLiteral("Inv Date"), 85, true, kDateMask},
            {QStringLiteral("InvBy"), QStringLiteral("Inv By"), 100},
            {QStringLiteral("InvTotal"), QStringLiteral("Inv Total"), 90},
            {QStringLiteral("InvClose"), QStringLiteral("Inv Close"), 70},
            {QStringLiteral("ShiftSet"), QStringLiteral("Send to LM"), 90},
            {QStringLiteral("SyncHQ"), QStringLiteral("SyncHQ"), 80}};
}

QList<GridColumn> lineColumns()
{
    // Columns are looked up by field name where code needs one, as applyMode does for Price2, so
    // their order here can change freely.
    return {{QStringLiteral("Description"), QStringLiteral("Description"), 200},
            {QStringLiteral("CostPrice"), QStringLiteral("Cost Excl"), 80},
            {QStringLiteral("CostIncl"), QStringLiteral("Cost Incl"), 80, true},
            {QStringLiteral("TotalCost"), QStringLiteral("Total Cost Incl."), 100, true},
            {QStringLiteral("Qty"), QStringLiteral("Qty"), 60, false, QStringLiteral("0.00")},
            {QStringLiteral("Price"), QStringLiteral("Price 1 Incl"), 90},
            {QStringLiteral("Price2"), QStringLiteral("Price 2 Incl"), 90},
            {QStringLiteral("ExtraDescr"), QStringLiteral("ExtraDescr"), 150},
            {QStringLiteral("ModelNo"), QStringLiteral("Model No"), 90},
            {QStringLiteral("LMStockNo"), QStringLiteral("Stock No"), 90},
            {QStringLiteral("Barcode"), QStringLiteral("Barcode"), 110},
            {QStringLiteral("Discount"), QStringLiteral("Discount"), 70},
            {QStringLiteral("StockNo"), QStringLiteral("No"), 60, true}};
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = named(new QPushButton(caption, parent), name);
    // In a dialog a QPushButton is auto-default unless told otherwise, and Enter in an edit would
    // then click one of them.
    b->setAutoDefault(false); // Enter belongs to the edits and grids
    return b;
}

void applyLook(QPushButton *b, const ControlLook &look)
{
    b->setText(look.caption);
    b->setVisible(look.visible);
    b->setEnabled(look.enabled);
}

bool pending(const QString &stateText)
{
    // The two states with unsaved data: a changed existing row, and a new row not stored yet.
    return stateText == QLatin1String("Edit") || stateText == QLatin1String("Insert");
}

// While a unit of work runs, pending window events are let through for the
// progress; the window takes no second command meanwhile. The control that had
// the focus gets it back (a disabled window keeps none).
class WindowBusy {
public:
    // The focus widget is noted before the window is disabled, because disabling takes the focus
    // away.
    explicit WindowBusy(QWidget *w) : m_w(w), m_focus(w->focusWidget()) { m_w->setEnabled(false); }
    ~WindowBusy()
    {
        // Enabling comes first, since a disabled widget cannot take the focus. This also runs when
        // the work raises an error, so the window cannot stay locked.
        m_w->setEnabled(true);
        if (m_focus && m_focus->isVisible() && m_focus->isEnabled())
            m_focus->setFocus();
    }
    WindowBusy(const WindowBusy &) = delete;
    WindowBusy &operator=(const WindowBusy &) = delete;

private:
    QWidget *m_w;
    // A QPointer turns null if the widget is deleted while events are let through, and the
    // destructor then skips it.
    QPointer<QWidget> m_focus;
};

} // namespace

TPurchaseForm::TPurchaseForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const QString &modeTag,
                             PurchaseScreenLinks links, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt), m_printer(printer), m_modeTag(modeTag), m_links(std::move(links))
{
    setObjectName(QStringLiteral("PurchaseForm"));
    setWindowTitle(QStringLiteral("Purchase Invoice"));
    // The branch flag has to be known before the mode is chosen from it. No dataset is opened in
    // the constructor; that waits for FormShow.
    m_branch = IsBranchWorkstation(m_dm.settings());
    m_mode = PurchaseModeFor(m_modeTag, m_branch);
    buildControls();
}

TPurchaseForm::~TPurchaseForm()
{
    // The grid's model shows m_sheet; it goes first.
    if (m_sheetModel)
        m_sheetModel->clear();
}

// --- building --------------------------------------------------------------------------

void TPurchaseForm::buildControls()
{
    auto *layout = new QVBoxLayout(this);

    MainMenu1 = named(new QMenuBar(this), QStringLiteral("MainMenu1"));
    QMenu *file = MainMenu1->addMenu(QStringLiteral("File"));
    DeleteselectedPurchaseInv1 = named(file->addAction(QStringLiteral("Delete selected Purchase Inv")),
                                       QStringLiteral("DeleteselectedPurchaseInv1"));
    QMenu *import = MainMenu1->addMenu(QStringLiteral("Import"));
    PurchaseinvoicesfromLedmoor1 = named(import->addAction(QStringLiteral("Purchase invoices from Ledmoor")),
                                         QStringLiteral("PurchaseinvoicesfromLedmoor1"));
    // Without the callback the command has nothing to run, so the action is greyed out.
    PurchaseinvoicesfromLedmoor1->setEnabled(static_cast<bool>(m_links.importLedgerPurchases));
    connect(DeleteselectedPurchaseInv1, &QAction::triggered, this, &TPurchaseForm::DeleteselectedPurchaseInv1Click);
    connect(PurchaseinvoicesfromLedmoor1, &QAction::triggered, this, &TPurchaseForm::PurchaseinvoicesfromLedmoor1Click);
    layout->setMenuBar(MainMenu1);

    auto *body = new QHBoxLayout;
    PageControl1 = named(new QTabWidget(this), QStringLiteral("PageControl1"));
    TabSheet2 = buildDetailsPage();
    TabSheet3 = buildItemsPage();
    TabSheet1 = buildImportPage();
    PageControl1->addTab(TabSheet2, QStringLiteral("Purchase Inv Details"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Items"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Import Stock Items"));
    // Connected after the pages are in, so the first page becoming current while it is added does
    // not call the handler.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TPurchaseForm::PageControl1Change);
    body->addWidget(PageControl1, 1);

    // The document's commands, beside every page.
    auto *side = new QVBoxLayout;
    TotalGroup = named(new QGroupBox(QStringLiteral("Purchase Inv.Total"), this), QStringLiteral("TotalGroup"));
    auto *totals = new QFormLayout(TotalGroup);
    ExclLabel = named(new QLabel(TotalGroup), QStringLiteral("ExclLabel"));
    InclLabel = named(new QLabel(TotalGroup), QStringLiteral("InclLabel"));
    totals->addRow(QStringLiteral("Excl."), ExclLabel);
    totals->addRow(QStringLiteral("Incl."), InclLabel);
    side->addWidget(TotalGroup);
    JvBitBtn11 = button(this, QStringLiteral("JvBitBtn11"), QStringLiteral("Close Purchase Inv"));
    JvBitBtn17 = button(this, QStringLiteral("JvBitBtn17"), QStringLiteral("Print Purchase Inv"));
    JvBitBtn10 = button(this, QStringLiteral("JvBitBtn10"), QStringLiteral("Input GRN Qty's"));
    JvBitBtn15 = button(this, QStringLiteral("JvBitBtn15"), QStringLiteral("Create a Purch Inv from Req."));
    JvBitBtn16 = button(this, QStringLiteral("JvBitBtn16"), QStringLiteral("Create a Order from Req."));
    for (QPushButton *b : {JvBitBtn11, JvBitBtn17, JvBitBtn10, JvBitBtn15, JvBitBtn16})
        side->addWidget(b);
    connect(JvBitBtn11, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn11Click);
    connect(JvBitBtn17, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn17Click);
    connect(JvBitBtn10, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn10Click);
    connect(JvBitBtn15, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn15Click);
    connect(JvBitBtn16, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn16Click);

    TransferGroup = named(new QGroupBox(QStringLiteral("Purchase Inv to Branch Stock Transfer"), this),
                          QStringLiteral("TransferGroup"));
    auto *transfer = new QVBoxLayout(TransferGroup);
    JvDBLookupCombo1 = named(new QComboBox(TransferGroup), QStringLiteral("JvDBLookupCombo1"));
    JvBitBtn13 = button(TransferGroup, QStringLiteral("JvBitBtn13"), QStringLiteral("Create Stock Open Transfer"));
    JvBitBtn13->setEnabled(false); // until a branch is chosen
    transfer->addWidget(JvDBLookupCombo1);
    transfer->addWidget(JvBitBtn13);
    // The index is -1 when no branch is chosen, which turns the button off again each time
    // loadBranches clears the choice.
    connect(JvDBLookupCombo1, &QComboBox::currentIndexChanged, this,
            [this](int index) { JvBitBtn13->setEnabled(index >= 0); });
    connect(JvBitBtn13, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn13Click);
    side->addWidget(TransferGroup);
    side->addStretch(1);
    JvBitBtn1 = button(this, QStringLiteral("JvBitBtn1"), QStringLiteral("Close"));
    connect(JvBitBtn1, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn1Click);
    side->addWidget(JvBitBtn1);
    body->addLayout(side);
    layout->addLayout(body);

    resize(1100, 720);
}

QLineEdit *TPurchaseForm::headerEdit(const QString &name, const QString &field)
{
    // Needs HeaderGroup to exist already, since the edit is created as its child. Each edit is
    // tied to one field of the current document through its FieldLink.
    auto *edit = named(new QLineEdit(HeaderGroup), name);
    auto *link = new FieldLink(edit, &m_dm.InvoiceSource, field);
    connect(link, &FieldLink::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    // InvBy is left out of m_headerLinks, so setHeaderEditable never unlocks it: the name of who
    // made the document cannot be typed over here.
    if (field == QLatin1String("InvBy"))
        link->setReadOnly(true);
    else
        m_headerLinks << link;
    if (field == QLatin1String("GLDebNo"))
        m_glDebNoLink = link;
    return edit;
}

QWidget *TPurchaseForm::buildDetailsPage()
{
    auto *page = named(new QWidget(PageControl1), QStringLiteral("TabSheet2"));
    auto *layout = new QVBoxLayout(page);

    JvDBGrid2 = named(new DBGrid(&m_dm.InvoiceSource, documentColumns(), page), QStringLiteral("JvDBGrid2"));
    JvDBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JvDBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    // Mouse actions call recompute directly, so clicking the row that is already current refreshes
    // its total too, although the dataset's current row does not change.
    connect(JvDBGrid2, &QAbstractItemView::pressed, this, &TPurchaseForm::JvDBGrid2Select);
    connect(JvDBGrid2, &QAbstractItemView::clicked, this, &TPurchaseForm::JvDBGrid2Select);
    connect(JvDBGrid2, &QAbstractItemView::doubleClicked, this, &TPurchaseForm::JvDBGrid2Select);
    connect(JvDBGrid2, &DBGrid::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    layout->addWidget(JvDBGrid2, 1);
    // Keys and the wheel move the list too: every move shows the document's total.
    connect(&m_dm.InvoiceTable, &Dataset::currentChanged, this, [this] {
        // While FormShow opens the list and moves to its last row the window is not ready yet. It
        // calls recompute itself once everything is loaded.
        if (m_shown)
            recompute();
    });

    auto *lower = new QHBoxLayout;
    HeaderGroup = named(new QGroupBox(page), QStringLiteral("HeaderGroup"));
    auto *form = new QGridLayout(HeaderGroup);
    ClientNameEdit = headerEdit(QStringLiteral("ClientNameEdit"), QStringLiteral("ClientName"));
    ClientVatNoEdit = headerEdit(QStringLiteral("ClientVatNoEdit"), QStringLiteral("ClientVatNo"));
    ClientAdr1Edit = headerEdit(QStringLiteral("ClientAdr1Edit"), QStringLiteral("ClientAdr1"));
    ClientAdr2Edit = headerEdit(QStringLiteral("ClientAdr2Edit"), QStringLiteral("ClientAdr2"));
    ClientAdr3Edit = headerEdit(QStringLiteral("ClientAdr3Edit"), QStringLiteral("ClientAdr3"));
    ClientPCodeEdit = headerEdit(QStringLiteral("ClientPCodeEdit"), QStringLiteral("ClientPCode"));
    ClientTelWEdit = headerEdit(QStringLiteral("ClientTelWEdit"), QStringLiteral("ClientTelW"));
    ClientTelCEdit = headerEdit(QStringLiteral("ClientTelCEdit"), QStringLiteral("ClientTelC"));
    ClientEMailEdit = headerEdit(QStringLiteral("ClientEMailEdit"), QStringLiteral("ClientEMail"));
    GLDebNoEdit = headerEdit(QStringLiteral("GLDebNoEdit"), QStringLiteral("GLDebNo"));
    RefNoEdit = headerEdit(QStringLiteral("RefNoEdit"), QStringLiteral("RefNo"));
    InvByEdit = headerEdit(QStringLiteral("InvByEdit"), QStringLiteral("InvBy"));
    DateTimePicker1 = named(new QDateEdit(HeaderGroup), QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setMinimumDate(QDate(1899, 12, 30)); // the empty date
    // QDateEdit shows this text when the date equals the minimum, so the minimum above must remain
    // the empty date for "No Date" to appear.
    DateTimePicker1->setSpecialValueText(QStringLiteral("No Date"));
    DateTimePicker1->setDate(QDate::currentDate());
    // Connected after the first setDate, so today's date is not taken for a choice made by the
    // user.
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, &TPurchaseForm::DateTimePicker1Change);
    InvNoLabel = named(new QLabel(HeaderGroup), QStringLiteral("InvNoLabel"));

    int row = 0;
    // Puts a caption in the given column of the current row and its field in the column after it:
    // column 2 gives a label in 2 and a field in 3. The row counter is captured by reference, so
    // each ++row moves the next call down a line.
    const auto add = [&](const QString &caption, QWidget *w, int column = 0, int span = 1) {
        form->addWidget(new QLabel(caption, HeaderGroup), row, column);
        form->addWidget(w, row, column + 1, 1, span);
    };
    add(QStringLiteral("Name (Required):"), ClientNameEdit, 0, 3);
    ++row;
    add(QStringLiteral("Vat No: (if available)"), ClientVatNoEdit);
    add(QStringLiteral("LM Creditor no:"), GLDebNoEdit, 2);
    ++row;
    add(QStringLiteral("Address:"), ClientAdr1Edit);
    add(QStringLiteral("Ref No:"), RefNoEdit, 2);
    ++row;
    // The second and third address lines and the postal code go in without a caption, directly in
    // the field column under "Address:".
    form->addWidget(ClientAdr2Edit, row, 1);
    add(QStringLiteral("Invoice By:"), InvByEdit, 2);
    ++row;
    form->addWidget(ClientAdr3Edit, row, 1);
    add(QStringLiteral("Invoice Date:"), DateTimePicker1, 2);
    ++row;
    form->addWidget(ClientPCodeEdit, row, 1);
    add(QStringLiteral("Purchase Invoice No:"), InvNoLabel, 2);
    ++row;
    add(QStringLiteral("Tel W:"), ClientTelWEdit);
    add(QStringLiteral("E Mail:"), ClientEMailEdit, 2);
    ++row;
    add(QStringLiteral("Tel C:"), ClientTelCEdit);
    lower->addWidget(HeaderGroup, 1);

    auto *buttons = new QVBoxLayout;
    JvBitBtn2 = button(page, QStringLiteral("JvBitBtn2"), QStringLiteral("Create Purchase Inv."));
    JvBitBtn3 = button(page, QStringLiteral("JvBitBtn3"), QStringLiteral("Edit Purchase Inv."));
    JvBitBtn4 = button(page, QStringLiteral("JvBitBtn4"), QStringLiteral("Save Purchase Inv Changes"));
    JvBitBtn5 = button(page, QStringLiteral("JvBitBtn5"), QStringLiteral("Search for LM Creditor"));
    JvBitBtn6 = button(page, QStringLiteral("JvBitBtn6"), QStringLiteral("Next"));
    for (QPushButton *b : {JvBitBtn2, JvBitBtn3, JvBitBtn4, JvBitBtn5})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(JvBitBtn6);
    connect(JvBitBtn2, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn2Click);
    connect(JvBitBtn3, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn3Click);
    connect(JvBitBtn4, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn4Click);
    connect(JvBitBtn5, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn5Click);
    connect(JvBitBtn6, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn6Click);
    lower->addLayout(buttons);
    layout->addLayout(lower);
    return page;
}

QWidget *TPurchaseForm::buildItemsPage()
{
    auto *page = named(new QWidget(PageControl1), QStringLiteral("TabSheet3"));
    auto *layout = new QVBoxLayout(page);
    JvDBGrid1 = named(new DBGrid(&m_dm.PurchaseItemSource, lineColumns(), page), QStringLiteral("JvDBGrid1"));
    JvDBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The filter gives the grid two things handled in eventFilter: saving the line when the focus
    // leaves, and deleting it with the Delete key.
    JvDBGrid1->installEventFilter(this);
    connect(JvDBGrid1, &QAbstractItemView::clicked, this, &TPurchaseForm::JvDBGrid1CellClick);
    connect(JvDBGrid1, &DBGrid::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    // The lines can be edited only while the document (as last read from the
    // server) takes them and the mode edits lines: asked each time, so a close on
    // any page locks them at once. Writes are checked against the stored document.
    JvDBGrid1->datasetModel()->setEditableWhen([this](int) {
        // The document is tested first, so without one the lines are locked whatever the mode
        // allows.
        return hasDocument() && !DocumentLinesReadOnly(documentState()) && PurchaseLayoutFor(m_mode, m_branch).linesEditable;
    });
    layout->addWidget(JvDBGrid1, 1);

    auto *buttons = new QHBoxLayout;
    JvBitBtn9 = button(page, QStringLiteral("JvBitBtn9"), QStringLiteral("Insert New Stock Item"));
    JvBitBtn7 = button(page, QStringLiteral("JvBitBtn7"), QStringLiteral("Insert From Stock"));
    // Picking from stock is done by a callback given to the constructor; without it the button
    // stays off.
    JvBitBtn7->setEnabled(static_cast<bool>(m_links.stockSearch));
    JvSpeedButton1 = named(new QToolButton(page), QStringLiteral("JvSpeedButton1"));
    JvSpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    JvSpeedButton1->setToolTip(QStringLiteral("Undo Purchase Stock Item Changes"));
    JvBitBtn8 = button(page, QStringLiteral("JvBitBtn8"), QStringLiteral("Previous"));
    buttons->addWidget(JvBitBtn9);
    buttons->addWidget(JvBitBtn7);
    buttons->addWidget(JvSpeedButton1);
    buttons->addStretch(1);
    buttons->addWidget(JvBitBtn8);
    connect(JvBitBtn9, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn9Click);
    connect(JvBitBtn7, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn7Click);
    connect(JvSpeedButton1, &QToolButton::clicked, this, &TPurchaseForm::JvSpeedButton1Click);
    connect(JvBitBtn8, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn8Click);
    layout->addLayout(buttons);
    return page;
}

QWidget *TPurchaseForm::buildImportPage()
{
    auto *page = named(new QWidget(PageControl1), QStringLiteral("TabSheet1"));
    auto *layout = new QVBoxLayout(page);
    auto *fileRow = new QHBoxLayout;
    ExcelFileEdit = named(new QLineEdit(page), QStringLiteral("ExcelFileEdit"));
    ExcelFileEdit->setReadOnly(true);
    Button1 = button(page, QStringLiteral("Button1"), QStringLiteral("Browse"));
    fileRow->addWidget(new QLabel(QStringLiteral("Excel File to Import:"), page));
    fileRow->addWidget(ExcelFileEdit, 1);
    fileRow->addWidget(Button1);
    layout->addLayout(fileRow);
    auto *sheetRow = new QHBoxLayout;
    ComboBox1 = named(new QComboBox(page), QStringLiteral("ComboBox1"));
    ComboBox1->setPlaceholderText(QStringLiteral("Select Sheet"));
    ComboBox1->setEnabled(false);
    Button3 = button(page, QStringLiteral("Button3"), QStringLiteral("Connect to Selected Sheet"));
    // Stays off until a workbook has been opened. A csv file has no sheets to choose from and is
    // shown as soon as it is read.
    Button3->setEnabled(false);
    sheetRow->addWidget(ComboBox1, 1);
    sheetRow->addWidget(Button3);
    layout->addLayout(sheetRow);
    m_sheetModel = new SheetModel(this);
    JvDBGrid3 = named(new QTableView(page), QStringLiteral("JvDBGrid3"));
    JvDBGrid3->setModel(m_sheetModel);
    JvDBGrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JvDBGrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(JvDBGrid3, 1);
    ReadNotice = named(new QLabel(page), QStringLiteral("ReadNotice"));
    ReadNotice->setWordWrap(true);
    // Hidden until showSheet has a notice to show about the encoding of the file.
    ReadNotice->setVisible(false);
    layout->addWidget(ReadNotice);
    auto *bottom = new QHBoxLayout;
    GreenLegend = named(new QLabel(QStringLiteral("Green = New Stock Items"), page), QStringLiteral("GreenLegend"));
    JvBitBtn12 = button(page, QStringLiteral("JvBitBtn12"), QStringLiteral("Import Items"));
    bottom->addWidget(GreenLegend);
    bottom->addStretch(1);
    bottom->addWidget(JvBitBtn12);
    layout->addLayout(bottom);
    connect(Button1, &QPushButton::clicked, this, &TPurchaseForm::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TPurchaseForm::Button3Click);
    connect(JvBitBtn12, &QPushButton::clicked, this, &TPurchaseForm::JvBitBtn12Click);
    return page;
}

// --- showing and the mode ----------------------------------------------------------------

void TPurchaseForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous events, such as restoring a minimised window, must not reload the lists over
    // pending edits. Because done clears m_shown, showing the window again after it was closed
    // loads everything afresh.
    if (!event->spontaneous() && !m_shown)
        FormShow();
}

// Loads the window for a new showing: layout by mode, then the document list, lines, stock and
// branches, then the newest document. If a query fails the error is shown and the rest of the
// window is still set up, with recompute coping with a list that is not open.
void TPurchaseForm::FormShow()
{
    setWindowState(windowState() | Qt::WindowMaximized);
    applyMode();
    RunOrShowError(m_prompt, [&] {
        Dataset &documents = m_dm.InvoiceTable;
        documents.close();
        // The query is replaced while the dataset is closed; it depends on the mode, so the list
        // holds the documents of that mode.
        documents.setSql(PurchaseListSql(m_mode));
        documents.open();
        m_dm.PurchaseItemTable.close();
        m_dm.PurchaseItemTable.open();
        m_dm.StockTable.close();
        // Only stock rows that have no branch number are loaded into the shared stock table.
        m_dm.StockTable.setSql(QStringLiteral("SELECT * FROM stock_db WHERE BranchNo IS NULL"));
        m_dm.StockTable.open();
        loadBranches();
        documents.last(); // the newest
    });
    PageControl1->setCurrentWidget(TabSheet2);
    if (QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        // Stretches the window to the width of the screen's available area, keeping its height and
        // vertical position.
        setGeometry(area.x(), y(), area.width(), height());
    }
    // Set only now, so the row moves during loading did not each compute a total; the call below
    // does it once.
    m_shown = true;
    recompute();
    // The header starts locked, so browsing cannot change a document by accident. The edit and
    // create buttons unlock it.
    setHeaderEditable(false);
}

void TPurchaseForm::applyMode()
{
    // Captions, visibility and enabled states come from this one layout, so a mode is changed
    // there and not control by control. It runs at each showing and again when switchMode changes
    // the mode of an open window.
    const PurchaseModeLayout l = PurchaseLayoutFor(m_mode, m_branch);
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), l.detailsPage);
    // The tab index is asked for by page, so the pages can be reordered without touching this
    // code.
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet1), l.importPage);
    TransferGroup->setVisible(l.transferGroup);
    applyLook(JvBitBtn2, l.JvBitBtn2);
    applyLook(JvBitBtn3, l.JvBitBtn3);
    applyLook(JvBitBtn4, l.JvBitBtn4);
    applyLook(JvBitBtn5, l.JvBitBtn5);
    applyLook(JvBitBtn10, l.JvBitBtn10);
    applyLook(JvBitBtn11, l.JvBitBtn11);
    applyLook(JvBitBtn15, l.JvBitBtn15);
    applyLook(JvBitBtn16, l.JvBitBtn16);
    applyLook(JvBitBtn17, l.JvBitBtn17);
    GLDebNoEdit->setEnabled(l.creditorNoEnabled);
    // Whether the second price is of use depends on the mode, so its column is hidden rather than
    // removed from the grid.
    JvDBGrid1->setColumnHidden(JvDBGrid1->columnOfField(QStringLiteral("Price2")), !l.price2Shown);
}

void TPurchaseForm::loadBranches()
{
    JvDBLookupCombo1->clear();
    m_dm.BranchTable.close();
    m_dm.BranchTable.open();
    Dataset &branches = m_dm.BranchTable;
    // The name is what the user sees; the branch's Nr goes along as item data, and JvBitBtn13Click
    // reads it from there as the target of the transfer.
    for (int r = 0; r < branches.recordCount(); ++r)
        JvDBLookupCombo1->addItem(branches.value(r, branches.fieldIndex(QStringLiteral("Name"))).toString(),
                                  branches.value(r, branches.fieldIndex(QStringLiteral("Nr"))));
    // A QComboBox selects the first item added to it when empty. Undoing that makes the user
    // choose a branch deliberately and switches JvBitBtn13 off.
    JvDBLookupCombo1->setCurrentIndex(-1);
}

// --- the document -------------------------------------------------------------------------

bool TPurchaseForm::hasDocument() const
{
    const Dataset &d = m_dm.InvoiceTable;
    // The dataset must be open before its row means anything, so isActive is asked first.
    return d.isActive() && d.currentRow() >= 0 && !d.isEmpty();
}

qlonglong TPurchaseForm::documentNr() const
{
    // Zero stands for no document. Commands check hasDocument before they use the number.
    return hasDocument() ? m_dm.InvoiceTable.integer(QStringLiteral("Nr")) : 0;
}

QString TPurchaseForm::documentState() const
{
    // This is the state as last read, and it may be out of date when another workstation has
    // closed the document. It serves quick checks on screen; the writes are judged by what is
    // stored.
    return hasDocument() ? m_dm.InvoiceTable.text(QStringLiteral("InvClose")) : QString();
}

void TPurchaseForm::setHeaderEditable(bool editable)
{
    // InvBy is not in this list and stays read-only in both cases.
    for (FieldLink *link : std::as_const(m_headerLinks))
        link->setReadOnly(!editable);
    DateTimePicker1->setEnabled(editable);
    // The creditor search fills header fields, so it needs an unlocked header as well as the
    // ledger's folder and a search callback.
    JvBitBtn5->setEnabled(editable && LedgerFolderExists(m_dm.settings()) && static_cast<bool>(m_links.creditorSearch));
}

// Posts a pending header. True means nothing is left unsaved, also when there was nothing to save,
// so commands can call it freely as a first step; on false the user has been told and the command
// must stop.
bool TPurchaseForm::saveDocument()
{
    // Read before the post, because what happens afterwards depends on whether the row began as a
    // new one.
    const QString state = m_dm.InvoiceState();
    if (!pending(state))
        return true;
    // A header the server refuses stays in edit to be corrected; one the stored
    // document refuses cannot be, and the document is read again.
    return RunWriteOrReread(
        m_prompt,
        [&] {
            m_dm.InvoiceTable.post();
            if (state == QLatin1String("Insert"))
                m_dm.InvoiceTable.requery(); // the whole list, staying on the new document
        },
        [this] { rereadDocument(); });
}

// Posts a pending line, with the same meaning of true and false as saveDocument. The lines are
// read again after each post, not just after an insert, so the grid shows the rows as the server
// holds them.
bool TPurchaseForm::saveLine()
{
    if (!pending(m_dm.PurchaseItemState()))
        return true;
    return RunWriteOrReread(
        m_prompt,
        [&] {
            m_dm.PurchaseItemTable.post();
            m_dm.PurchaseItemTable.requery();
        },
        [this] { rereadDocument(); });
}

void TPurchaseForm::rereadDocument()
{
    // What was typed cannot be saved any more: the server's rows are shown.
    JvDBGrid1->cancelEditor();
    m_dm.PurchaseItemTable.cancel();
    m_dm.InvoiceTable.cancel();
    RunOrShowError(m_prompt, [&] {
        m_dm.InvoiceTable.requery(); // stays on the same document while it exists
        m_dm.PurchaseItemTable.requery();
    });
    recompute();
}

// Refreshes what depends on the current document: totals, number, caption and date. The total is
// computed from the database by document number, so a line counts only after it has been posted.
// That is why the callers that save a line do so before they call this.
void TPurchaseForm::recompute()
{
    if (!hasDocument()) {
        // With no document the totals go back to an empty PurchaseTotal, so the figures of the
        // document shown before do not linger.
        m_total = PurchaseTotal();
        ExclLabel->setText(m_total.exclText());
        InclLabel->setText(m_total.inclText());
        InvNoLabel->clear();
        setWindowTitle(PurchaseStatusCaption(m_branch, QString(), QVariant()));
        return;
    }
    const Dataset &d = m_dm.InvoiceTable;
    RunOrShowError(m_prompt, [&] { m_total = ComputePurchaseTotal(m_dm.database(), documentNr()); });
    ExclLabel->setText(m_total.exclText());
    InclLabel->setText(m_total.inclText());
    // Branch 3 with invoice 120 shows as "3 / 120".
    InvNoLabel->setText(QStringLiteral("%1 / %2").arg(d.integer(QStringLiteral("BranchNo"))).arg(d.integer(QStringLiteral("InvNo"))));
    setWindowTitle(PurchaseStatusCaption(m_branch, documentState(), d.value(QStringLiteral("SyncHQ"))));
    showDocumentDate();
}

void TPurchaseForm::showDocumentDate()
{
    const QDate date = CodeToDate(m_dm.InvoiceTable.integer(QStringLiteral("InvDate")));
    if (!date.isValid())
        return; // no date: the picker shows what it showed
    // Setting the picker fires dateChanged just as a user's choice does. The flag makes
    // DateTimePicker1Change ignore it; otherwise merely moving through the list would apply dates
    // to documents.
    m_settingDate = true;
    DateTimePicker1->setDate(date);
    m_settingDate = false;
}

void TPurchaseForm::DateTimePicker1Change()
{
    // Only a date picked by the user for an existing document goes on. It is applied to the
    // dataset's row and reaches the server with the next saveDocument.
    if (m_settingDate || !hasDocument())
        return;
    RunOrShowError(m_prompt, [&] { ApplyPickedDate(m_dm.InvoiceTable, DateTimePicker1->date()); });
}

void TPurchaseForm::JvDBGrid2Select()
{
    recompute();
}

// Creates a document and stores it at once, so that it exists on the server before lines are
// entered for it. An earlier header still pending is saved first, and if that is refused no new
// row is added.
void TPurchaseForm::JvBitBtn2Click()
{
    if (!saveDocument())
        return;
    Dataset &d = m_dm.InvoiceTable;
    const bool ran = RunOrShowError(m_prompt, [&] {
        d.append();
        const QVariantHash values = NewPurchaseValues(m_dm.settings(), m_dm.LoginUserName);
        // A QVariantHash has no fixed order, so none of these values may rely on another one
        // having been set before it.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            d.setValue(it.key(), it.value());
    });
    if (!ran)
        return;
    // The picker moves to today without this counting as a date the user picked.
    m_settingDate = true;
    DateTimePicker1->setDate(QDate::currentDate());
    m_settingDate = false;
    // At a branch the header stays locked and the user goes straight on to the lines; elsewhere
    // the name comes first.
    if (!m_branch)
        setHeaderEditable(true);
    // If the server refuses the new header it stays in edit on this page, and the steps that
    // follow are skipped.
    if (!saveDocument())
        return;
    recompute();
    if (m_branch) {
        PageControl1->setCurrentWidget(TabSheet3);
    } else {
        ClientNameEdit->setFocus();
        ClientNameEdit->selectAll();
    }
}

void TPurchaseForm::JvBitBtn3Click()
{
    // Unlocks the fields and nothing more: changes are written when saveDocument runs, from a save
    // button, a page change or a command.
    setHeaderEditable(true);
    ClientNameEdit->setFocus();
}

void TPurchaseForm::JvBitBtn4Click()
{
    setHeaderEditable(false);
    saveDocument();
    recompute();
}

void TPurchaseForm::JvBitBtn5Click()
{
    // A document that takes no more lines is treated as finished here too, so its creditor cannot
    // be looked up either.
    if (!DocumentTakesLines(documentState())) {
        m_prompt.tell(kCreateNewInvoiceFirst);
        return;
    }
    if (m_links.creditorSearch)
        m_links.creditorSearch(this); // the choice stays unsaved until "Save"
}

void TPurchaseForm::JvBitBtn6Click()
{
    // A refused header keeps the user on this page. Once it is saved, the save attempted by the
    // page change finds nothing pending.
    if (!saveDocument())
        return;
    PageControl1->setCurrentWidget(TabSheet3);
}

// --- pages and lines -------------------------------------------------------------------------

void TPurchaseForm::PageControl1Change(int)
{
    // Leaving the details saves a pending header change. (Whether the lines can be
    // edited follows the document's state, not the page: see the line grid.)
    if (PageControl1->currentWidget() != TabSheet2)
        saveDocument();
}

bool TPurchaseForm::refuseLines()
{
    // Returns true when the command must stop, and the user has then been told why. The callers
    // test it before saving or adding anything.
    if (DocumentTakesLines(documentState()))
        return false;
    m_prompt.tell(kCreateNewInvoiceFirst);
    return true;
}

void TPurchaseForm::JvBitBtn9Click()
{
    // The line in progress is posted before another is added, so its values are not lost and a
    // refusal stops the insert.
    if (refuseLines() || !saveLine())
        return;
    if (!RunOrShowError(m_prompt, [&] { m_dm.PurchaseItemTable.append(); }))
        return;
    JvDBGrid1->focusField(QStringLiteral("Description"));
}

void TPurchaseForm::JvBitBtn7Click()
{
    if (refuseLines() || !saveLine() || !m_links.stockSearch)
        return;
    // The search is given a callback that puts the cursor on the description of the line. Whatever
    // it left pending is posted right after it, and the total is refreshed only if that succeeds.
    m_links.stockSearch(this, [this] { JvDBGrid1->focusField(QStringLiteral("Description")); });
    if (saveLine())
        recompute();
}

void TPurchaseForm::JvSpeedButton1Click()
{
    // A click gives a QToolButton no focus, so the grid's exit handling does not save the line
    // just before it is to be undone.
    m_dm.PurchaseItemTable.cancel();
}

void TPurchaseForm::JvBitBtn8Click()
{
    // Both the header and the line have to be saved before the page changes, so a refused line is
    // not left behind out of sight.
    if (!saveDocument() || !saveLine())
        return;
    PageControl1->setCurrentWidget(TabSheet2);
    recompute();
}

void TPurchaseForm::JvDBGrid1CellClick()
{
    recompute();
}

void TPurchaseForm::JvDBGrid1Exit()
{
    // After a refused line the total is left alone here; where the document was read again,
    // rereadDocument has refreshed it already.
    if (saveLine())
        recompute();
}

void TPurchaseForm::JvDBGrid1DeleteLine()
{
    // Checked before the question, so the user is not asked to confirm something that will be
    // refused. Just this one state is stopped here; beyond it the write decides.
    if (documentState() == DocState::PurcC) {
        m_prompt.tell(QStringLiteral("You can't delete an item on an closed Purchase Invoice!"));
        return;
    }
    Dataset &lines = m_dm.PurchaseItemTable;
    if (!lines.isActive() || lines.isEmpty())
        return;
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to delete line ") + lines.text(QStringLiteral("Description"))))
        return;
    // The stored document decides: another workstation may have closed it.
    RunWriteOrReread(m_prompt, [&] { lines.remove(); }, [this] { rereadDocument(); });
    recompute();
}

bool TPurchaseForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == JvDBGrid1) {
        // Opening a cell editor moves the focus to a child of the grid, which is not leaving it.
        // Saving at that moment would post the line while the user is about to type.
        if (event->type() == QEvent::FocusOut && !JvDBGrid1->isAncestorOf(QApplication::focusWidget()))
            JvDBGrid1Exit();
        // Delete removes the line only when no cell is being edited, where the key belongs to the
        // text. Returning true stops the grid from handling the key as well.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete
            && !JvDBGrid1->isEditing()) {
            JvDBGrid1DeleteLine();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- closing, printing, transfers, deleting ------------------------------------------------------

void TPurchaseForm::JvBitBtn11Click()
{
    // One button closes whatever the mode lists, so the mode picks the routine. Without a default
    // a compiler can warn when a mode is added and not handled here.
    switch (m_mode) {
    case PurchaseMode::PurchaseInvoices:
        closePurchaseInvoice();
        return;
    case PurchaseMode::Requisitions:
        if (m_branch)
            processRequisition(); // the head office processes its requisitions with the other buttons
        return;
    case PurchaseMode::Orders:
        closeOrder();
        return;
    case PurchaseMode::GoodsReceived:
        closeGoodsReceived();
        return;
    }
}

bool TPurchaseForm::confirmClose(const QString &question)
{
    // The order matters: without a document nothing is asked, a "no" saves nothing, and a refused
    // header or line stops the close. Both are posted first because closing works on the stored
    // rows, and edits still on screen would be left out.
    return hasDocument() && m_prompt.ask(question) && saveDocument() && saveLine();
}

// Reads the documents, lines and stock again after an attempt to close. It runs after a refusal
// too, since that can mean the state on screen was out of date.
void TPurchaseForm::afterClose()
{
    RunOrShowError(m_prompt, [&] {
        m_dm.InvoiceTable.requery();
        m_dm.PurchaseItemTable.requery();
        m_dm.StockTable.requery();
    });
    recompute();
}

void TPurchaseForm::processRequisition()
{
    if (!confirmClose(QStringLiteral("Are you sure you want to close this Requisition?")))
        return;
    // Taken before the work starts, so the same document is processed whatever happens to the
    // list's current row.
    const qlonglong nr = documentNr();
    RunWriteOrReread(m_prompt, [&] { ProcessRequisition(m_dm.database(), nr); }, [this] { rereadDocument(); });
    afterClose();
}

void TPurchaseForm::closeOrder()
{
    if (!confirmClose(QStringLiteral("Are you sure you want to close this Order?")))
        return;
    RunOrShowError(m_prompt, [&] {
        // A refusal is an ordinary result and is told to the user as such; errors such as a failed
        // database call are raised and handled by RunOrShowError.
        if (const Refusable<> closed = CloseOrder(m_dm.database(), documentNr()); !closed)
            m_prompt.tell(closed.refusal());
    });
    afterClose();
}

void TPurchaseForm::closeGoodsReceived()
{
    if (!confirmClose(kCloseGrnQuestion))
        return;
    const qlonglong nr = documentNr();
    // Stays empty when the work raises an error, so ran has to be tested before the value is used.
    std::optional<Refusable<QStringList>> closed;
    const bool ran = RunOrShowError(m_prompt, [&] {
        // Lives just inside this call, so the window is usable again before any message below
        // appears.
        const WindowBusy busy(this);
        closed = CloseGoodsReceived(m_dm.database(), nr, TodayCode(),
                                    [this](int done, int total) { m_prompt.progress(kClosingProgress, done, total); });
    });
    m_prompt.progressDone();
    if (ran && !*closed)
        m_prompt.tell(closed->refusal());
    else if (ran)
        for (const QString &w : **closed)
            m_prompt.tell(w);
    afterClose();
}

void TPurchaseForm::JvBitBtn10Click()
{
    if (!hasDocument())
        return;
    // Quantities can be entered only while the notice is open, as its state on screen says.
    if (documentState() != DocState::GRNO) {
        m_prompt.tell(kGrnAlreadyClosed);
        return;
    }
    // The dialog works on the same data module, and on closing it reads the purchase lines again.
    // What remains here is to refresh the total.
    TGrnForm form(m_dm, m_prompt, documentNr(), this);
    form.exec();
    recompute();
}

// Has three outcomes: an empty optional when an error was raised and already shown, a refusal the
// caller still has to tell, or a Conversion that says whether a document was made and its number.
std::optional<Refusable<Conversion>> TPurchaseForm::convertRequisition(ConversionTarget target, bool anotherOrder)
{
    std::optional<Refusable<Conversion>> made;
    RunOrShowError(m_prompt, [&] {
        made = ConvertRequisition(m_dm.database(), documentNr(), target, m_dm.LoginUserName, anotherOrder, QDateTime::currentDateTime());
    });
    return made;
}

void TPurchaseForm::JvBitBtn15Click()
{
    if (!hasDocument() || !m_prompt.ask(kConvertToPurchaseQuestion))
        return;
    if (documentState() == DocState::RecqR || !saveDocument() || !saveLine())
        return; // a purchase invoice is made from a requisition once
    const std::optional<Refusable<Conversion>> made = convertRequisition(ConversionTarget::PurchaseInvoice, false);
    // Empty means the error has been shown. The refusal and the case where nothing was made are
    // handled separately below, each reading the requisition again because its state may have
    // changed.
    if (!made)
        return;
    if (!*made) {
        m_prompt.tell(made->refusal());
        rereadDocument();
        return;
    }
    if (!(*made)->made) {
        rereadDocument(); // converted meanwhile elsewhere: nothing made
        return;
    }
    // The window leaves the requisitions and goes on as the purchase invoice window, standing on
    // the new document with its lines in front.
    switchMode(PurchaseModeTag::PurchaseInvoices, (*made)->nr);
    PageControl1->setCurrentWidget(TabSheet3);
}

void TPurchaseForm::JvBitBtn16Click()
{
    if (!hasDocument() || !m_prompt.ask(kConvertToOrderQuestion))
        return;
    // A requisition in this state has been converted before. Unlike a purchase invoice, another
    // order may be made from it, but only after a second question, and the answer is passed on as
    // anotherOrder.
    const bool again = documentState() == DocState::RecqR;
    if (again && !m_prompt.ask(kAnotherOrderQuestion))
        return;
    if (!saveDocument() || !saveLine())
        return;
    const std::optional<Refusable<Conversion>> made = convertRequisition(ConversionTarget::Order, again);
    if (made && !*made)
        m_prompt.tell(made->refusal());
    // The window stays on the requisition and reads it again, so its new state shows whether or
    // not the order was made.
    rereadDocument();
}

void TPurchaseForm::switchMode(const QString &modeTag, qlonglong nr)
{
    // The tag is kept in step with the mode because printing chooses the kind of document from it.
    m_modeTag = modeTag;
    m_mode = PurchaseModeFor(m_modeTag, m_branch);
    applyMode();
    RunOrShowError(m_prompt, [&] {
        Dataset &documents = m_dm.InvoiceTable;
        documents.close();
        documents.setSql(PurchaseListSql(m_mode));
        documents.open();
        // Falls back to the newest document when the wanted one is not in the new list, so some
        // document is current unless the list is empty.
        if (!documents.locate(QStringLiteral("Nr"), nr))
            documents.last();
        m_dm.PurchaseItemTable.requery();
    });
    recompute();
}

void TPurchaseForm::closePurchaseInvoice()
{
    if (!confirmClose(QStringLiteral("Are you sure you want to close this Purchase Invoice?")))
        return;
    // Kept for the ledger offer at the end: after the requery another row may be current.
    const qlonglong nr = documentNr();
    PurchaseCloseResult result;
    const bool closed = RunOrShowError(m_prompt, [&] {
        const WindowBusy busy(this);
        // Takes the state to close into and reports progress through the callback. The warnings it
        // returns do not undo the close; they are told one after the other afterwards.
        result = ClosePurchaseDocument(m_dm.database(), nr, DocState::PurcC,
                                       [this](int done, int total) { m_prompt.progress(kClosingProgress, done, total); });
    });
    if (!closed)
        return;
    m_prompt.progressDone();
    for (const QString &w : std::as_const(result.warnings))
        m_prompt.tell(w);
    RunOrShowError(m_prompt, [&] {
        m_dm.InvoiceTable.requery();
        m_dm.StockTable.requery();
    });
    recompute();
    offerPosting(nr, result); // the document just closed, wherever the list stands now
}

// Decides, after a purchase invoice was closed, whether to offer sending it to the ledger. The
// document comes in by number and not from the list, whose current row can be a different one by
// now.
void TPurchaseForm::offerPosting(qlonglong closedNr, const PurchaseCloseResult &result)
{
    switch (AfterClose(result, LedgerFolderExists(m_dm.settings()))) {
    case AfterPurchaseClose::Nothing:
        return;
    case AfterPurchaseClose::AlreadyPosted:
        m_prompt.tell(kAlreadySentToLedger);
        return;
    case AfterPurchaseClose::OfferPosting:
        break;
    }
    // Without the ledger's purchase routines there is nothing to offer.
    if (!m_links.postPurchase || !m_prompt.ask(kSendToLedgerQuestion))
        return;
    m_links.postPurchase(PostingRequestOf(closedNr, result), this);
    // Read again so that whatever the posting changed on the document shows in the list.
    RunOrShowError(m_prompt, [&] { m_dm.InvoiceTable.requery(); });
    recompute();
}

void TPurchaseForm::JvBitBtn17Click()
{
    // Printing loads the document from the database by its number, so edits that are still pending
    // would be missing on paper.
    if (!hasDocument() || !saveDocument() || !saveLine())
        return;
    RunOrShowError(m_prompt, [&] {
        PrintPurchaseDocument(m_dm, documentNr(), PurchasePrintKindFor(m_modeTag, m_branch), m_printer);
    });
}

void TPurchaseForm::JvBitBtn13Click()
{
    // The index is checked although the button is off without a branch, because -1 would leave no
    // branch number to transfer to.
    if (!hasDocument() || JvDBLookupCombo1->currentIndex() < 0)
        return;
    if (!m_prompt.ask(BranchTransferQuestion(JvDBLookupCombo1->currentText())))
        return;
    RunOrShowError(m_prompt, [&] {
        const Refusable<BranchTransfer> r = CreateTransferFromPurchase(
            m_dm.database(), documentNr(), JvDBLookupCombo1->currentData().toLongLong(), TodayCode());
        if (!r)
            m_prompt.tell(r.refusal());
    });
}

void TPurchaseForm::DeleteselectedPurchaseInv1Click()
{
    if (!hasDocument())
        return;
    const QString state = documentState();
    // A first check against the state on screen spares the user a question that can only end in a
    // refusal. The delete below receives the rights again and judges the stored document.
    if (const Refusable<> allowed = MayDeletePurchase(m_dm.UserRights(), state); !allowed) {
        m_prompt.tell(allowed.refusal());
        return;
    }
    if (!m_prompt.ask(DeletePurchaseQuestion(state)))
        return;
    RunOrShowError(m_prompt, [&] {
        // Taken before the cancels, so nothing they do to the current row can change which
        // document is deleted.
        const qlonglong nr = documentNr();
        m_dm.PurchaseItemTable.cancel();
        m_dm.InvoiceTable.cancel();
        // The stored state decides: another workstation may have closed it meanwhile.
        if (const Refusable<> deleted = DeletePurchaseDocument(m_dm.database(), nr, m_dm.UserRights()); !deleted)
            m_prompt.tell(deleted.refusal());
        m_dm.InvoiceTable.requery();
    });
    recompute();
}

void TPurchaseForm::PurchaseinvoicesfromLedmoor1Click()
{
    // Users with rights above 4 may always go on. With 4 or less, the command does nothing unless
    // the current document is in state PurcO.
    if (m_dm.UserRights() <= 4 && documentState() != DocState::PurcO)
        return;
    if (!m_links.importLedgerPurchases)
        return;
    m_links.importLedgerPurchases(this);
    RunOrShowError(m_prompt, [&] { m_dm.InvoiceTable.requery(); });
    recompute();
}

// --- the import page ------------------------------------------------------------------------------

bool TPurchaseForm::ledgerCodeKey() const
{
    // Tells how imported rows are matched to stock. The preview's marks and the import's check
    // both ask it, so they follow the same rule.
    return LedgerFolderExists(m_dm.settings());
}

void TPurchaseForm::closeImportFile()
{
    // The model holds pointers to m_sheet and m_newRows, so it is emptied before either of them
    // changes.
    m_sheetModel->clear();
    m_sheet = SheetTable();
    m_newRows.clear();
    // Lets go of the workbook and with it the file. The path shown in ExcelFileEdit is left for
    // the callers to set or clear.
    m_workbook.reset();
    m_csvPath.clear();
    ComboBox1->clear();
    ReadNotice->clear();
    ReadNotice->setVisible(false);
}

// Takes over a table that was read and shows it with its new stock rows marked. The model is
// detached first, because it points at the table being replaced.
void TPurchaseForm::showSheet(SheetTable table)
{
    m_sheetModel->clear();
    m_sheet = std::move(table);
    if (!RunOrShowError(m_prompt, [&] { m_newRows = MarkNewStockRows(m_dm.database(), m_sheet, ledgerCodeKey()); }))
        m_newRows.clear();
    m_sheetModel->setTable(&m_sheet, &m_newRows);
    ReadNotice->setText(EncodingNotice(m_sheet));
    ReadNotice->setVisible(!ReadNotice->text().isEmpty());
}

void TPurchaseForm::Button1Click()
{
    FileChoice choice;
    choice.title = QStringLiteral("Open");
    choice.filter = QStringLiteral("Excel and csv Files (*.xls *.csv);;Csv Files (*.csv);;Excel Files (*.xls)");
    const QString path = m_prompt.chooseOpenFile(choice);
    // Cancelling the file dialog keeps the sheet loaded earlier; it is dropped only after a new
    // file was chosen.
    if (path.isEmpty())
        return;
    ExcelFileEdit->setText(path);
    closeImportFile();
    // The extension decides, exactly as written: ".XLS" is not taken.
    const QString suffix = QFileInfo(path).suffix();
    // Reports a percentage, which fits an int even for very large files: 512 of 2048 gives 25.
    // Taking at least 1 as the total avoids dividing by zero on an empty file.
    const auto progress = [this](qint64 done, qint64 total) {
        m_prompt.progress(kReadingProgress, static_cast<int>(done * 100 / std::max<qint64>(total, 1)), 100);
    };
    if (suffix == QLatin1String("xls")) {
        try {
            // When this raises, m_workbook stays empty, as closeImportFile left it.
            m_workbook = std::make_unique<XlsWorkbook>(path);
        } catch (const MostrelError &e) {
            m_prompt.tell(QStringLiteral("Unable to connect to Excel, make sure the workbook ") + path
                          + QStringLiteral(" exist!"));
            m_prompt.error(e.message());
            return;
        }
        // A workbook is only opened here; reading waits until a sheet is chosen and Button3 is
        // pressed.
        ComboBox1->addItems(m_workbook->sheetNames());
        ComboBox1->setEnabled(true);
        Button3->setEnabled(true);
    } else if (suffix == QLatin1String("csv")) {
        ComboBox1->setEnabled(false);
        Button3->setEnabled(false);
        SheetTable table;
        try {
            table = ReadCsvFile(path, progress);
        } catch (const MostrelError &e) {
            m_prompt.progressDone();
            m_prompt.tell(QStringLiteral("Unable to connect to csv, make sure the workbook ") + path
                          + QStringLiteral(" exist!"));
            m_prompt.error(e.message());
            return;
        }
        m_prompt.progressDone();
        // Remembered after a successful read, so the path never names a file that could not be
        // read when it was chosen.
        m_csvPath = path;
        showSheet(std::move(table));
    }
}

void TPurchaseForm::Button3Click()
{
    const auto progress = [this](qint64 done, qint64 total) {
        m_prompt.progress(kReadingProgress, static_cast<int>(done * 100 / std::max<qint64>(total, 1)), 100);
    };
    // At most one of the two sources is set, because closeImportFile clears both before
    // Button1Click opens a file.
    if (!m_workbook && m_csvPath.isEmpty())
        return;
    SheetTable table;
    const bool read = RunOrShowError(m_prompt, [&] {
        table = m_workbook ? m_workbook->readSheet(ComboBox1->currentIndex(), progress) : ReadCsvFile(m_csvPath, progress);
    });
    // A failed read leaves the sheet shown before in place.
    if (!read)
        return;
    m_prompt.progressDone();
    showSheet(std::move(table));
}

void TPurchaseForm::JvBitBtn12Click()
{
    // The document must take lines, and pending edits must be stored, before anything is imported
    // into it.
    if (refuseLines() || !saveDocument() || !saveLine())
        return;
    // The whole sheet is checked before the first line is written, so a refusal at this point
    // leaves the document as it was.
    const Refusable<QList<ImportedLine>> lines = CheckPurchaseImport(m_sheet, ledgerCodeKey());
    if (!lines) {
        m_prompt.tell(lines.refusal());
        return;
    }
    std::optional<Refusable<int>> appended;
    const bool ran = RunOrShowError(m_prompt, [&] {
        const WindowBusy busy(this);
        // Writes to the database directly and not through the line grid, which is why the lines
        // are read again afterwards.
        appended = AppendImportedLines(m_dm.database(), documentNr(), *lines, [this](qint64 done, qint64 total) {
            m_prompt.progress(kImportingProgress, static_cast<int>(done), static_cast<int>(total));
        });
    });
    if (!ran)
        return;
    m_prompt.progressDone();
    if (!*appended) {
        // The stored document takes no lines (closed or deleted elsewhere): the file stays loaded.
        m_prompt.tell(appended->refusal());
        rereadDocument();
        return;
    }
    // The sheet is dropped after a successful import, so pressing the button again does not append
    // the same lines twice.
    closeImportFile();
    ExcelFileEdit->clear();
    RunOrShowError(m_prompt, [&] { m_dm.PurchaseItemTable.requery(); });
    PageControl1->setCurrentWidget(TabSheet3);
    recompute();
}

// --- closing the window ------------------------------------------------------------------------------

void TPurchaseForm::JvBitBtn1Click()
{
    // Goes through QDialog to done, so the button, Escape and the title bar all meet the same
    // questions.
    close();
}

void TPurchaseForm::done(int result)
{
    // A pending header is the user's to keep or give up: "no" leaves the window open, "yes"
    // discards the change. A pending line is not asked about but saved.
    if (pending(m_dm.InvoiceState())) {
        if (!m_prompt.ask(QStringLiteral("Do you want to exit without saving?")))
            return;
        m_dm.InvoiceTable.cancel();
    }
    if (!saveLine())
        return; // the line stays to be corrected or undone
    // Cleared before the tables close, so the row changes this causes do not start recompute, and
    // the next showing loads everything again.
    m_shown = false;
    closeImportFile();
    m_dm.PurchaseItemTable.close();
    m_dm.InvoiceTable.close();
    m_dm.InvoiceTable.setSql(QStringLiteral("select * from invoice_db")); // the list's condition goes
    m_dm.StockTable.close();
    m_dm.BranchTable.close();
    QDialog::done(result);
}
