/*
 * Runs the stock transfers of one branch: a list of transfers, the stock to choose from and the
 * lines of the current transfer. The three grids work on tables of the shared data module, so the
 * current row of each table is the selection that the buttons act on. Changes go through the
 * transfer functions on the database, after which the tables are read again. Typed quantities take
 * another path: they are posted when the focus leaves the line grid. A closed transfer is refused
 * on the loaded row first, and the stored one has the last word.
 */
#include "StockTransferFrm.h"

#include "branches/StockTransfers.h"
#include "branches/TransmittalSheet.h"
#include "branches/print/TransmittalPrint.h"
#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/print/SideFiles.h"
#include "core/ui/DBGrid.h"
#include "core/ui/FieldLink.h"
#include "core/ui/Named.h"
#include "pos/StockSearch.h"
#include "pos/ui/StockSearchFrm.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QString kScreen = QStringLiteral("StockTransfer");
// Goes by the column positions of the stock grid: 0 is LMStockNo, 1 Description, 2 Barcode. The
// grid's Qty column has no entry here, so a click on its title sorts nothing.
const QStringList kSortColumns{StockSearchColumn::LMStockNo, StockSearchColumn::Description, StockSearchColumn::Barcode};

QPushButton *Button(QWidget *parent, const QString &name, const QString &caption)
{
    return named(new QPushButton(caption, parent), name);
}
} // namespace

// Builds the widgets, connects them and loads the data last, since loading reads the sort order
// and the menu's check mark. dm, prompt and printer are held by reference and must outlive the
// window.
TStockTransferForm::TStockTransferForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, qlonglong branchNr,
                                       const QString &branchName, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt), m_printer(printer), m_branch(branchNr), m_branchName(branchName)
{
    setObjectName(QStringLiteral("StockTransferForm"));
    setWindowTitle(QStringLiteral("Stock Transfer of ") + branchName);
    auto *layout = new QVBoxLayout(this);
    MainMenu1 = named(new QMenuBar(this), QStringLiteral("MainMenu1"));
    QMenu *options = MainMenu1->addMenu(QStringLiteral("Options"));
    ViewOnlyNotSync1 = options->addAction(QStringLiteral("View only not Sync Transfers"));
    ViewOnlyNotSync1->setObjectName(QStringLiteral("ViewOnlyNotSync1"));
    ViewOnlyNotSync1->setCheckable(true);
    // Set before the first load, so the list starts with the transfers that have no Sync date.
    // setChecked does not emit triggered, so this causes no extra load.
    ViewOnlyNotSync1->setChecked(true);
    connect(ViewOnlyNotSync1, &QAction::triggered, this, &TStockTransferForm::ViewOnlyNotSync1Click);
    layout->setMenuBar(MainMenu1);

    auto *top = new QHBoxLayout;
    JvDBGrid1 = named(new DBGrid(&m_dm.StockTrnsferSource,
                                 {{QStringLiteral("Date"), QStringLiteral("Date"), 90, false, QStringLiteral("0000/00/00")},
                                  {QStringLiteral("Sync"), QStringLiteral("Sync"), 90, true, QStringLiteral("0000/00/00")},
                                  {QStringLiteral("Closed"), QStringLiteral("Closed"), 60, true, {}}},
                                 this),
                      QStringLiteral("JvDBGrid1"));
    // A closed transfer's date stays as it was closed.
    JvDBGrid1->datasetModel()->setEditableWhen([this](int row) {
        // Asks about the row being drawn or edited, which need not be the current one.
        const Dataset &t = m_dm.StockTrnsferTable;
        return t.value(row, t.fieldIndex(QStringLiteral("Closed"))).toString() == QLatin1String("False");
    });
    top->addWidget(JvDBGrid1, 2);
    auto *create = new QGroupBox(QStringLiteral("Create a Transfer"), this);
    auto *cl = new QGridLayout(create);
    // The current transfer's dates, shown as they stand in the list (also while
    // its date is being edited there).
    DateEdit = named(new QLineEdit(create), QStringLiteral("DateEdit"));
    SyncEdit = named(new QLineEdit(create), QStringLiteral("SyncEdit"));
    for (QLineEdit *edit : {DateEdit, SyncEdit}) {
        auto *link = new FieldLink(edit, &m_dm.StockTrnsferSource, edit == DateEdit ? QStringLiteral("Date") : QStringLiteral("Sync"));
        link->setDisplayFormat(QStringLiteral("0000/00/00"));
        // The dates here are for reading; an open transfer's date is changed in the list.
        link->setReadOnly(true);
    }
    cl->addWidget(new QLabel(QStringLiteral("Date Transfer is created:"), create), 0, 0);
    cl->addWidget(DateEdit, 0, 1);
    cl->addWidget(new QLabel(QStringLiteral("Date Send to Branch:"), create), 1, 0);
    cl->addWidget(SyncEdit, 1, 1);
    JvBitBtn8 = Button(create, QStringLiteral("JvBitBtn8"), QStringLiteral("Create Transfer"));
    JvBitBtn9 = Button(create, QStringLiteral("JvBitBtn9"), QStringLiteral("Delete Open Transfer"));
    JvBitBtn10 = Button(create, QStringLiteral("JvBitBtn10"), QStringLiteral("Save"));
    Button1 = Button(create, QStringLiteral("Button1"), QStringLiteral("Close Transfer"));
    JvBitBtn11 = Button(create, QStringLiteral("JvBitBtn11"), QStringLiteral("Branch Transfer Report"));
    JvBitBtn12 = Button(create, QStringLiteral("JvBitBtn12"), QStringLiteral("Print Barcodes"));
    // setLabelPrinting enables it once there is something to open.
    JvBitBtn12->setEnabled(false);
    // Rows 0 and 1 hold the two dates, so the six buttons take rows 2 to 7.
    int row = 2;
    for (QPushButton *b : {JvBitBtn8, JvBitBtn9, JvBitBtn10, Button1, JvBitBtn11, JvBitBtn12})
        cl->addWidget(b, row++, 0, 1, 2);
    top->addWidget(create, 1);
    layout->addLayout(top);

    auto *bottom = new QHBoxLayout;
    auto *stock = new QGroupBox(QStringLiteral("Unassigned Stock"), this);
    auto *sl = new QGridLayout(stock);
    DescSearchEdit = named(new QLineEdit(stock), QStringLiteral("DescSearchEdit"));
    BarcSearchEdit = named(new QLineEdit(stock), QStringLiteral("BarcSearchEdit"));
    Button5 = Button(stock, QStringLiteral("Button5"), QStringLiteral("First Desc"));
    Button7 = Button(stock, QStringLiteral("Button7"), QStringLiteral("Next Desc"));
    Button6 = Button(stock, QStringLiteral("Button6"), QStringLiteral("First Barc"));
    Button8 = Button(stock, QStringLiteral("Button8"), QStringLiteral("Next Barc"));
    JvBitBtn13 = Button(stock, QStringLiteral("JvBitBtn13"), QStringLiteral("All"));
    sl->addWidget(new QLabel(QStringLiteral("Desc. search:"), stock), 0, 0);
    sl->addWidget(DescSearchEdit, 0, 1);
    sl->addWidget(Button5, 0, 2);
    sl->addWidget(Button7, 0, 3);
    sl->addWidget(new QLabel(QStringLiteral("Barc. search:"), stock), 1, 0);
    sl->addWidget(BarcSearchEdit, 1, 1);
    sl->addWidget(Button6, 1, 2);
    sl->addWidget(Button8, 1, 3);
    sl->addWidget(JvBitBtn13, 2, 3);
    JvDBGrid2 = named(new DBGrid(&m_dm.StockSource,
                                 {{QStringLiteral("LMStockNo"), QStringLiteral("Stock No"), 90, true, {}},
                                  {QStringLiteral("Description"), QStringLiteral("Description"), 220, true, {}},
                                  {QStringLiteral("Barcode"), QStringLiteral("Barcode"), 110, true, {}},
                                  {QStringLiteral("Qty"), QStringLiteral("Qty"), 70, true, QStringLiteral("0.00")}},
                                 stock),
                      QStringLiteral("JvDBGrid2"));
    sl->addWidget(JvDBGrid2, 3, 0, 1, 4);
    bottom->addWidget(stock, 3);

    auto *middle = new QVBoxLayout;
    JvBitBtn5 = Button(this, QStringLiteral("JvBitBtn5"), QStringLiteral("Transfer"));
    JvBitBtn6 = Button(this, QStringLiteral("JvBitBtn6"), QStringLiteral("Remove"));
    middle->addStretch();
    middle->addWidget(JvBitBtn5);
    middle->addWidget(JvBitBtn6);
    middle->addStretch();
    bottom->addLayout(middle);

    auto *moved = new QGroupBox(QStringLiteral("Transferred Stock"), this);
    auto *ml = new QGridLayout(moved);
    JvBitBtn14 = Button(moved, QStringLiteral("JvBitBtn14"), QStringLiteral("All"));
    UndoButton = named(new QToolButton(moved), QStringLiteral("UndoButton"));
    UndoButton->setText(QStringLiteral("Undo"));
    UndoButton->setToolTip(QStringLiteral("Undo Transfered stock changes"));
    UndoButton->setFocusPolicy(Qt::NoFocus); // a click leaves the quantity being typed where it is, to be dropped
    ml->addWidget(UndoButton, 0, 0);
    ml->addWidget(JvBitBtn14, 0, 1);
    JvDBGrid3 = named(new DBGrid(&m_dm.StocktrnsferItemSource,
                                 {{QStringLiteral("LMStockNo"), QStringLiteral("Stock No"), 90, true, {}},
                                  {QStringLiteral("Qty"), QStringLiteral("Qty"), 70, false, QStringLiteral("0.00")},
                                  {QStringLiteral("Description"), QStringLiteral("Description"), 200, true, {}},
                                  {QStringLiteral("Transfered"), QStringLiteral("Transfered"), 90, true, QStringLiteral("0000/00/00")}},
                                 moved),
                      QStringLiteral("JvDBGrid3"));
    // Only an open transfer's quantities can be typed (its state as last read;
    // writes are checked against the stored transfer as well).
    JvDBGrid3->datasetModel()->setEditableWhen(
        [this](int) { return currentTransfer() != 0 && m_dm.StockTrnsferTable.text(QStringLiteral("Closed")) == QLatin1String("False"); });
    ml->addWidget(JvDBGrid3, 1, 0, 1, 2);
    bottom->addWidget(moved, 2);
    layout->addLayout(bottom, 1);

    CloseButton = Button(this, QStringLiteral("CloseButton"), QStringLiteral("Close"));
    layout->addWidget(CloseButton, 0, Qt::AlignRight);

    connect(JvBitBtn8, &QPushButton::clicked, this, &TStockTransferForm::JvBitBtn8Click);
    connect(JvBitBtn9, &QPushButton::clicked, this, &TStockTransferForm::JvBitBtn9Click);
    connect(JvBitBtn10, &QPushButton::clicked, this, &TStockTransferForm::JvBitBtn10Click);
    connect(Button1, &QPushButton::clicked, this, &TStockTransferForm::Button1Click);
    connect(JvBitBtn5, &QPushButton::clicked, this, &TStockTransferForm::JvBitBtn5Click);
    connect(JvBitBtn13, &QPushButton::clicked, this, &TStockTransferForm::JvBitBtn13Click);
    connect(JvBitBtn6, &QPushButton::clicked, this, &TStockTransferForm::JvBitBtn6Click);
    connect(JvBitBtn14, &QPushButton::clicked, this, &TStockTransferForm::JvBitBtn14Click);
    connect(UndoButton, &QToolButton::clicked, this, &TStockTransferForm::UndoClick);
    connect(JvBitBtn11, &QPushButton::clicked, this, &TStockTransferForm::JvBitBtn11Click);
    connect(JvBitBtn12, &QPushButton::clicked, this, &TStockTransferForm::JvBitBtn12Click);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    // The last argument tells a First button (true) from a Next button (false); the edit and the
    // column go in pairs.
    connect(Button5, &QPushButton::clicked, this, [this] { searchStock(DescSearchEdit, StockSearchColumn::Description, true); });
    connect(Button7, &QPushButton::clicked, this, [this] { searchStock(DescSearchEdit, StockSearchColumn::Description, false); });
    connect(Button6, &QPushButton::clicked, this, [this] { searchStock(BarcSearchEdit, StockSearchColumn::Barcode, true); });
    connect(Button8, &QPushButton::clicked, this, [this] { searchStock(BarcSearchEdit, StockSearchColumn::Barcode, false); });
    // Just the two grids that can be typed in report refused edits; the columns of the stock grid
    // are for choosing.
    for (DBGrid *grid : {JvDBGrid1, JvDBGrid3})
        connect(grid, &DBGrid::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    connect(JvDBGrid2, &DBGrid::titleClicked, this, &TStockTransferForm::JvDBGrid2TitleClick);
    connect(JvDBGrid2, &QAbstractItemView::doubleClicked, this, &TStockTransferForm::JvBitBtn5Click);
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false); // Enter in a grid or an edit must not press a button
    // Lets eventFilter see the stock grid's keys before the grid does.
    JvDBGrid2->installEventFilter(this);
    // Entering the line grid (or its cell editor) remembers the quantity; leaving it posts a change.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // A cell editor is a child of the grid, so moving between the two counts as staying
        // inside. w is null when the focus goes to another program, and that counts as being
        // outside.
        const auto inLines = [this](QWidget *w) { return w && (w == JvDBGrid3 || JvDBGrid3->isAncestorOf(w)); };
        if (!inLines(old) && inLines(now) && m_dm.StocktrnsferItemTable.isActive() && m_dm.StocktrnsferItemTable.currentRow() >= 0)
            m_qtyOnEntry = m_dm.StocktrnsferItemTable.money(QStringLiteral("Qty")).toString();
        else if (inLines(old) && !inLines(now))
            leaveLines();
    });

    // Show: the width of the screen, the stock by description, the transfers and their lines.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        resize(screen->availableGeometry().width(), 700);
    // loadStock sorts by this, so it must be set before the first load.
    m_sortClause = StockSearchColumn::Description;
    RunOrShowError(m_prompt, [this] {
        loadStock();
        loadTransfers();
    });
}

// Both tables were opened by this window and belong to the data module. The lines are closed
// before the transfers they hang on; the stock table is left as it is.
TStockTransferForm::~TStockTransferForm()
{
    m_dm.StocktrnsferItemTable.close();
    m_dm.StockTrnsferTable.close();
}

// Also switches the barcode button, so an empty callable turns it off again.
void TStockTransferForm::setLabelPrinting(std::function<void(qlonglong)> open)
{
    m_labels = std::move(open);
    JvBitBtn12->setEnabled(bool(m_labels));
}

// Number of the selected transfer, or 0 when the table is closed or has no current row. Callers
// take 0 as "nothing selected".
qlonglong TStockTransferForm::currentTransfer() const
{
    const Dataset &t = m_dm.StockTrnsferTable;
    return t.isActive() && t.currentRow() >= 0 ? t.integer(QStringLiteral("Nr")) : 0;
}

void TStockTransferForm::loadStock()
{
    ReloadStockSearch(m_dm.StockTable, m_sortClause);
}

// Reads the branch's transfers again, newest first, and then their lines. keep is the number of
// the transfer to return to; 0 leaves the position to the table.
void TStockTransferForm::loadTransfers(qlonglong keep)
{
    Dataset &t = m_dm.StockTrnsferTable;
    t.close();
    // With the menu item checked, a transfer that has a Sync date is not in the result, so it
    // cannot be located again below.
    t.setSql(QStringLiteral("select * from stocktrnsfer_db where Branch_no = ?")
                 + (ViewOnlyNotSync1->isChecked() ? QStringLiteral(" and Sync is null") : QString())
                 + QStringLiteral(" order by Date desc, Nr desc"),
             {m_branch});
    t.open();
    if (keep)
        t.locate(QStringLiteral("Nr"), keep);
    // Comes after the locate, so that the lines are read for the transfer that ends up selected.
    reloadLines();
}

// Opens the lines at the first call and reads them again later. No transfer number is passed, so
// the transfer table must already stand on the right row.
void TStockTransferForm::reloadLines()
{
    Dataset &lines = m_dm.StocktrnsferItemTable;
    if (lines.isActive())
        lines.requery();
    else
        lines.open();
}

// True means the caller must stop. With no transfer selected it says nothing; for a closed one it
// tells the user why.
bool TStockTransferForm::refuseClosed()
{
    if (!currentTransfer())
        return true;
    // Anything but the text "False" counts as closed, an empty value included. This is the row as
    // last loaded, so the functions that write can still refuse.
    if (m_dm.StockTrnsferTable.text(QStringLiteral("Closed")) != QLatin1String("False")) {
        m_prompt.tell(kTransferClosed);
        return true;
    }
    return false;
}

void TStockTransferForm::JvBitBtn8Click()
{
    if (!m_prompt.ask(CreateTransferQuestion(m_branchName)))
        return;
    // The new transfer's number goes straight into loadTransfers as the one to select.
    RunOrShowError(m_prompt, [this] { loadTransfers(CreateTransfer(m_dm.database(), m_branch, TodayCode())); });
}

// Deletes the selected transfer after a question. An open one needs no special rights here, a
// closed one needs rights of 5 or more.
void TStockTransferForm::JvBitBtn9Click()
{
    const qlonglong nr = currentTransfer();
    if (!nr)
        return;
    if (m_dm.StockTrnsferTable.text(QStringLiteral("Closed")) != QLatin1String("False") && m_dm.UserRights() < 5) {
        m_prompt.tell(QStringLiteral("Transfer already closed call Manager!"));
        return;
    }
    if (!m_prompt.ask(DeleteTransferQuestion(m_branchName)))
        return;
    RunOrShowError(m_prompt, [&] {
        // The rights go along, so the function can judge by the stored transfer and not by the row
        // shown here.
        const Refusable<> r = DeleteTransfer(m_dm.database(), nr, m_dm.UserRights());
        if (!r)
            m_prompt.tell(r.refusal());
        // The list is read again after a refusal too, as the stored state may differ from what was
        // shown.
        loadTransfers();
    });
}

// Saves an edited date. Without a pending change there is nothing to post.
void TStockTransferForm::JvBitBtn10Click()
{
    Dataset &t = m_dm.StockTrnsferTable;
    if (t.state() != Dataset::State::Edit && t.state() != Dataset::State::Insert)
        return;
    // rereadTransfers is handed over as the way back when the write does not go through.
    RunWriteOrReread(m_prompt, [&] { t.post(); }, [this] { rereadTransfers(); });
}

void TStockTransferForm::rereadTransfers()
{
    // A change the stored transfer refused cannot be saved: the server's rows are shown.
    JvDBGrid3->cancelEditor();
    // The editor is dropped before the tables are cancelled, so its text cannot come back into a
    // line that has just been reset.
    m_dm.StocktrnsferItemTable.cancel();
    m_dm.StockTrnsferTable.cancel();
    // The number is read here, before loadTransfers closes the table and the current row is gone.
    loadTransfers(currentTransfer());
}

void TStockTransferForm::Button1Click()
{
    // Kept in a variable because the transfer must be found again after the reload.
    const qlonglong nr = currentTransfer();
    if (!nr || refuseClosed())
        return;
    RunOrShowError(m_prompt, [&] {
        const Refusable<> r = CloseTransfer(m_dm.database(), nr, TodayCode());
        if (!r)
            m_prompt.tell(r.refusal());
        // Stock and transfers are both read again, whether the closing went through or was
        // refused.
        loadStock();
        loadTransfers(nr);
    });
}

// Adds the selected stock item to the transfer and puts the user in its quantity. The Transfer
// button, a double click and Enter in the stock grid all come here.
void TStockTransferForm::JvBitBtn5Click()
{
    const Dataset &stock = m_dm.StockTable;
    // The closed check goes first, so its message appears even when no stock item is selected.
    if (refuseClosed() || stock.currentRow() < 0)
        return;
    RunOrShowError(m_prompt, [&] {
        const Refusable<qlonglong> line = AddTransferLine(m_dm.database(), currentTransfer(), stock.integer(QStringLiteral("Nr")));
        if (!line) {
            m_prompt.tell(line.refusal());
            return;
        }
        // The new line is not in the loaded rows until they are read again, so the locate has to
        // follow.
        reloadLines();
        m_dm.StocktrnsferItemTable.locate(QStringLiteral("Nr"), *line);
        // Must come after the locate: entering the grid makes the focus handler remember the
        // current line's quantity, and that has to be the new line's.
        JvDBGrid3->setFocus();
        JvDBGrid3->focusField(QStringLiteral("Qty"));
    });
}

// Adds the unassigned stock in one run, without a question, and then starts the user at the first
// line's quantity.
void TStockTransferForm::JvBitBtn13Click()
{
    if (refuseClosed())
        return;
    RunOrShowError(m_prompt, [&] {
        const Refusable<int> added = AddAllTransferLines(m_dm.database(), currentTransfer());
        if (!added)
            m_prompt.tell(added.refusal());
        reloadLines();
        // Goes to the first line before the focus moves, so that the quantity remembered on entry
        // is that line's.
        m_dm.StocktrnsferItemTable.first();
        m_dm.StockTable.first();
        JvDBGrid3->setFocus();
        JvDBGrid3->focusField(QStringLiteral("Qty"));
    });
}

// Removes the selected line after a question that names its description. There is no check of the
// loaded state first, because the removing function refuses by itself.
void TStockTransferForm::JvBitBtn6Click()
{
    Dataset &lines = m_dm.StocktrnsferItemTable;
    if (!lines.isActive() || lines.currentRow() < 0)
        return;
    if (!m_prompt.ask(RemoveLineQuestion(lines.text(QStringLiteral("Description")))))
        return;
    RunOrShowError(m_prompt, [&] {
        // The stored transfer decides: another workstation may have closed it.
        if (const Refusable<> removed = RemoveTransferLine(m_dm.database(), lines.integer(QStringLiteral("Nr"))); !removed) {
            m_prompt.tell(removed.refusal());
            // The transfers are read again as well, so the list shows the state that led to the
            // refusal.
            loadTransfers(currentTransfer());
            return;
        }
        reloadLines();
    });
}

void TStockTransferForm::JvBitBtn14Click()
{
    // The question comes before the closed check, so a No ends here without any message about the
    // transfer.
    if (!m_prompt.ask(kRemoveAllLinesQuestion) || refuseClosed())
        return;
    RunOrShowError(m_prompt, [&] {
        const Refusable<> r = RemoveAllTransferLines(m_dm.database(), currentTransfer());
        if (!r)
            m_prompt.tell(r.refusal());
        reloadLines();
        m_dm.StockTable.first();
        // With the lines gone the focus goes to the stock grid, ready for choosing again.
        JvDBGrid2->setFocus();
    });
}

// Drops the quantity being typed and the line's unposted change; quantities already posted stay.
// It relies on the button not taking the focus, since leaving the grid would run leaveLines and
// post the change first.
void TStockTransferForm::UndoClick()
{
    JvDBGrid3->cancelEditor();
    Dataset &lines = m_dm.StocktrnsferItemTable;
    if (lines.isActive())
        lines.cancel();
}

void TStockTransferForm::JvBitBtn11Click()
{
    const qlonglong nr = currentTransfer();
    if (!nr)
        return;
    RunOrShowError(m_prompt, [&] {
        // The letterhead is read from its file at each print, so a changed file shows on the next
        // sheet.
        const QStringList letterhead = ReadSideFile(m_dm.StartFolder, SideFiles::Client);
        PrintTransmittalSheet(m_printer, LoadTransmittalSheet(m_dm.database(), nr, m_branchName, letterhead));
    });
}

void TStockTransferForm::JvBitBtn12Click()
{
    // Admit is called first, so a user without the right is stopped before the other conditions
    // are looked at.
    if (!m_dm.Admit(kScreen, QStringLiteral("Print Barcodes"), m_prompt) || !m_labels || !currentTransfer())
        return;
    RunOrShowError(m_prompt, [&] { m_labels(currentTransfer()); });
}

void TStockTransferForm::ViewOnlyNotSync1Click()
{
    // Switching the filter on can drop the selected transfer from the list, namely when it has a
    // Sync date; otherwise it stays selected.
    RunOrShowError(m_prompt, [this] { loadTransfers(currentTransfer()); });
}

void TStockTransferForm::JvDBGrid2TitleClick(int column)
{
    if (column < 0 || column >= kSortColumns.size())
        return;
    // The present order goes in along with the clicked column, so the next order can depend on
    // both.
    m_sortClause = NextStockSearchOrder(m_sortClause, kSortColumns[column]);
    RunOrShowError(m_prompt, [this] { loadStock(); });
}

// Searches the loaded stock table for the edit's text in one column, from the first row or onwards
// from the present one.
void TStockTransferForm::searchStock(QLineEdit *edit, const QString &column, bool fromFirst)
{
    ScanStock(m_dm.StockTable, column, edit->text(), fromFirst);
    // From the stock grid, Enter adds the item found straight to the transfer.
    JvDBGrid2->setFocus();
}

// Leaving the line grid posts a changed quantity.
void TStockTransferForm::leaveLines()
{
    // Called by the focus handler when the focus goes from the line grid to something outside it,
    // another program included.
    Dataset &lines = m_dm.StocktrnsferItemTable;
    if (!lines.isActive() || lines.currentRow() < 0)
        return;
    // The open editor's text must reach the table first, or the state and quantity read below
    // would miss it.
    if (JvDBGrid3->isEditing())
        JvDBGrid3->commitEditor();
    const bool pending = lines.state() == Dataset::State::Edit || lines.state() == Dataset::State::Insert;
    // Compares with the quantity remembered on entry: a line entered at 2 and left at 3 is posted,
    // one left at 2 is not. If the write does not go through, the reread brings back the stored
    // rows.
    if (pending && lines.money(QStringLiteral("Qty")).toString() != m_qtyOnEntry)
        RunWriteOrReread(m_prompt, [&] { lines.post(); }, [this] { rereadTransfers(); });
}

// Gives the stock grid its keyboard shortcuts: Enter transfers the item, and a printable character
// jumps to a matching one.
bool TStockTransferForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == JvDBGrid2 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            JvBitBtn5Click();
            // True keeps the key from the grid, which would otherwise act on it as well.
            return true;
        }
        const QString typed = key->text();
        // Arrow keys carry no text, and Tab and Escape carry a control character, so they pass on
        // to the normal handling.
        if (typed.size() == 1 && typed.at(0).isPrint()) {
            // The field last chosen in the stock search window is shared through its static
            // member; while none is set, the description is searched.
            const QString field = TStockSearchForm::SearchField.isEmpty() ? StockSearchColumn::Description : TStockSearchForm::SearchField;
            QuickFindStock(m_dm.StockTable, field, typed);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Minimising the screen minimises the whole program.
void TStockTransferForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The event also comes when the window is restored or maximised, so the minimised flag is
    // tested too. Without a parent there is no main window to take along.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && parentWidget())
        parentWidget()->window()->showMinimized();
}
