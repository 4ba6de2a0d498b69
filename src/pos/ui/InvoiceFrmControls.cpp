// The sale screen's controls and menus, laid out; what they do is in InvoiceFrm.cpp
// and the parts of the screen.
#include "InvoiceFrm.h"

#include "SaleBrowser.h"
#include "SaleLinesGrid.h"
#include "SaleSupervisor.h"
#include "SaleTenderPanel.h"

#include "core/DataFrm2.h"
#include "core/ui/DBGrid.h"
#include "core/ui/FieldLink.h"
#include "core/ui/Named.h"

#include <QAction>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The button belongs to parent and comes back unconnected and outside any layout, so the caller
// has to do both. A key named in the text or hint, such as "(F8)", is only words to the cashier:
// nothing here binds it.
QToolButton *speedButton(QWidget *parent, const QString &name, const QString &text, const QString &hint)
{
    auto *b = named(new QToolButton(parent), name);
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

// Builds the window row by row from top to bottom; the order of the calls is the order on the
// screen. The browser, supervisor, lines and tenders parts must exist before this runs, as each is
// asked to build its own panel. The passes over findChildren stay at the end, since they reach
// only the controls already made.
void TInvoiceForm::buildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->addLayout(buildSpeedButtons());
    root->addWidget(m_browser->buildSearchPanel(this));
    root->addWidget(m_supervisor->buildPasswordPanel(this));
    root->addWidget(buildHeaderPanel());
    root->addWidget(buildAdditionsPanel());
    root->addLayout(buildItemEntry());

    auto *middle = new QHBoxLayout;
    // Width is shared 3 to 2 between the grid and the price display: of 1000 free pixels about 600
    // go to the grid and 400 to the display, as far as their minimum widths allow.
    middle->addWidget(m_lines->build(this), 3);
    middle->addWidget(buildDisplayPanel(), 2);
    // The one row with a stretch factor, so extra window height goes to the grid and display while
    // the rows of edits and buttons keep their height.
    root->addLayout(middle, 1);
    root->addWidget(m_tenders->build(this));

    auto *bottom = new QHBoxLayout;
    Button4 = named(new QPushButton(QStringLiteral("New Inv (F7)"), this), QStringLiteral("Button4"));
    JvBitBtn2 = named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("JvBitBtn2"));
    StatusLabel = named(new QLabel(QStringLiteral("Inv Status:"), this), QStringLiteral("StatusLabel"));
    bottom->addWidget(Button4);
    bottom->addStretch();
    bottom->addWidget(StatusLabel);
    bottom->addStretch();
    bottom->addWidget(JvBitBtn2);
    root->addLayout(bottom);
    connect(Button4, &QPushButton::clicked, this, &TInvoiceForm::NewInvClick);
    // QDialog::reject ends in done(), which this form overrides, so this button and the Escape
    // key's default handling both leave through the same place.
    connect(JvBitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Enter belongs to the edits (a scan, a tender): no button of the window presses itself on it.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    // One key handler for every edit and "New Inv"; the tender edits and the grid have their own rules too.
    for (QWidget *w : findChildren<QLineEdit *>())
        w->installEventFilter(this);
    // These three are not QLineEdits, so the loop above does not cover them and each needs the
    // filter by name. JvDBGrid1 is not created in these functions: it must have been set by the
    // time the parts were built, or this dereferences null.
    Button4->installEventFilter(this);
    JvDBGrid1->installEventFilter(this);
    InvoiceDateEdit->installEventFilter(this);
}

// The returned layout has no parent yet; the caller's addLayout takes it over. The buttons
// themselves are children of the form from the start.
QLayout *TInvoiceForm::buildSpeedButtons()
{
    auto *bar = new QHBoxLayout;
    InsertButton = speedButton(this, QStringLiteral("InsertButton"), QStringLiteral("New"), QStringLiteral("Insert Invoice (F11)"));
    EditButton = speedButton(this, QStringLiteral("EditButton"), QStringLiteral("Edit"), QStringLiteral("Edit Invoice Details"));
    SaveButton = speedButton(this, QStringLiteral("SaveButton"), QStringLiteral("Save"), QStringLiteral("Save Invoice"));
    PrintButton = speedButton(this, QStringLiteral("PrintButton"), QStringLiteral("Print"), QStringLiteral("Print Invoice"));
    JvSpeedButton11 = speedButton(this, QStringLiteral("JvSpeedButton11"), QStringLiteral("Quote"), QStringLiteral("Print Quote"));
    UndoButton = speedButton(this, QStringLiteral("UndoButton"), QStringLiteral("Undo"), QStringLiteral("Undo Invoice Changes"));
    JvSpeedButton1 = speedButton(this, QStringLiteral("JvSpeedButton1"), QStringLiteral("<"), QStringLiteral("Previous Invoice"));
    JvSpeedButton2 = speedButton(this, QStringLiteral("JvSpeedButton2"), QStringLiteral(">"), QStringLiteral("Next Invoice"));
    JvSpeedButton4 = speedButton(this, QStringLiteral("JvSpeedButton4"), QStringLiteral("Detail"), QStringLiteral("Invoice Detail (F12)"));
    JvSpeedButton5 = speedButton(this, QStringLiteral("JvSpeedButton5"), QStringLiteral("Su Login"), QStringLiteral("Su Login (F8)"));
    JvSpeedButton7 = speedButton(this, QStringLiteral("JvSpeedButton7"), QStringLiteral("Su Disable"), QStringLiteral("Su Disable (F9)"));
    JvSpeedButton10 = speedButton(this, QStringLiteral("JvSpeedButton10"), QStringLiteral("Find"), QStringLiteral("Find Invoice"));
    // An explicit hide outlasts showing the dialog: these three stay away, and the bar closes up
    // over their places, until something calls show() on them.
    SaveButton->hide();
    PrintButton->hide();
    UndoButton->hide();
    // The order of this list is the order on the bar, whatever the order of creation above.
    for (QToolButton *b : {InsertButton, EditButton, SaveButton, PrintButton, JvSpeedButton11, UndoButton, JvSpeedButton1,
                           JvSpeedButton2, JvSpeedButton4, JvSpeedButton5, JvSpeedButton7, JvSpeedButton10})
        bar->addWidget(b);
    // The stretch takes the spare width, which pushes the invoice number to the right edge.
    bar->addStretch();
    InvoiceNoLabel = named(new QLabel(QStringLiteral("Invoice No:"), this), QStringLiteral("InvoiceNoLabel"));
    // Works on a copy of the label's own font, so the family stays as the style gave it and only
    // size and weight change.
    QFont big = InvoiceNoLabel->font();
    big.setPointSize(14);
    big.setBold(true);
    InvoiceNoLabel->setFont(big);
    bar->addWidget(InvoiceNoLabel);
    connect(InsertButton, &QToolButton::clicked, this, &TInvoiceForm::NewInvClick);
    connect(EditButton, &QToolButton::clicked, this, &TInvoiceForm::EditButtonClick);
    // SaveHeader reports success as a bool; a click has no following step that depends on it, so
    // the result is dropped.
    connect(SaveButton, &QToolButton::clicked, this, [this] { SaveHeader(); });
    connect(PrintButton, &QToolButton::clicked, this, &TInvoiceForm::PrintButtonClick);
    connect(JvSpeedButton11, &QToolButton::clicked, this, &TInvoiceForm::PrintQuoteClick);
    connect(UndoButton, &QToolButton::clicked, this, &TInvoiceForm::UndoButtonClick);
    connect(JvSpeedButton1, &QToolButton::clicked, this, &TInvoiceForm::PreviousInvoiceClick);
    connect(JvSpeedButton2, &QToolButton::clicked, this, &TInvoiceForm::NextInvoiceClick);
    connect(JvSpeedButton4, &QToolButton::clicked, this, &TInvoiceForm::InvoiceDetailClick);
    connect(JvSpeedButton5, &QToolButton::clicked, this, &TInvoiceForm::SuLoginClick);
    connect(JvSpeedButton7, &QToolButton::clicked, this, &TInvoiceForm::SuDisableClick);
    // Find only opens or folds away the search panel; it looks nothing up. The panel is built
    // after this bar, so the lambda goes through the form and reads SearchPanel at the click; a
    // pointer copied here would still be null.
    connect(JvSpeedButton10, &QToolButton::clicked, this, [this] { SearchPanel->setVisible(!SearchPanel->isVisible()); });
    return bar;
}

// The customer and reference fields of the current document, each edit tied to a column of the
// invoice source. The date is the exception: it has no FieldLink and reports its changes to
// dateEdited.
QGroupBox *TInvoiceForm::buildHeaderPanel()
{
    GroupBox1 = named(new QGroupBox(QStringLiteral("Invoice Detail (F1 to go ahead to Add Products)"), this), QStringLiteral("GroupBox1"));
    auto *hdr = new QGridLayout(GroupBox1);
    // The column is given as a string, so the compiler cannot catch a misspelt or renamed one;
    // check these names against the dataset when changing them.
    const auto dbEdit = [this](const QString &name, const QString &field) {
        auto *e = named(new QLineEdit(GroupBox1), name);
        new FieldLink(e, &m_dm.InvoiceSource, field);
        return e;
    };
    // Qt's default Tab order follows creation, so moving one of these lines also moves the field
    // in that order. That is where DBEdit10 comes between DBEdit3 and DBEdit4, as it does on the
    // panel.
    DBEdit1 = dbEdit(QStringLiteral("DBEdit1"), QStringLiteral("ClientName"));
    DBEdit2 = dbEdit(QStringLiteral("DBEdit2"), QStringLiteral("ClientVatNo"));
    DBEdit3 = dbEdit(QStringLiteral("DBEdit3"), QStringLiteral("InvBy"));
    DBEdit10 = dbEdit(QStringLiteral("DBEdit10"), QStringLiteral("GLDebNo"));
    DBEdit4 = dbEdit(QStringLiteral("DBEdit4"), QStringLiteral("ClientAdr1"));
    DBEdit5 = dbEdit(QStringLiteral("DBEdit5"), QStringLiteral("ClientAdr2"));
    DBEdit6 = dbEdit(QStringLiteral("DBEdit6"), QStringLiteral("ClientAdr3"));
    DBEdit7 = dbEdit(QStringLiteral("DBEdit7"), QStringLiteral("ClientPCode"));
    DBEdit8 = dbEdit(QStringLiteral("DBEdit8"), QStringLiteral("ClientTelW"));
    DBEdit9 = dbEdit(QStringLiteral("DBEdit9"), QStringLiteral("ClientTelC"));
    DBEdit14 = dbEdit(QStringLiteral("DBEdit14"), QStringLiteral("ClientEMail"));
    DBEdit15 = dbEdit(QStringLiteral("DBEdit15"), QStringLiteral("RefNo"));
    InvoiceDateEdit = named(new QDateEdit(GroupBox1), QStringLiteral("InvoiceDateEdit"));
    // Capital MM is the month; lower-case mm would mean minutes. The fifth of March 2024 shows as
    // 2024/03/05.
    InvoiceDateEdit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    InvoiceDateEdit->setCalendarPopup(true);
    ShiftSetText = named(new QLabel(GroupBox1), QStringLiteral("ShiftSetText"));
    SyncHQText = named(new QLabel(GroupBox1), QStringLiteral("SyncHQText"));
    CUSetText = named(new QLabel(GroupBox1), QStringLiteral("CUSetText"));
    Button2 = named(new QPushButton(QStringLiteral("Add Products"), GroupBox1), QStringLiteral("Button2"));
    const QList<QPair<QString, QWidget *>> rows = {
        {QStringLiteral("Name (Required):"), DBEdit1}, {QStringLiteral("Vat No: (if available)"), DBEdit2},
        {QStringLiteral("Invoice By:"), DBEdit3},      {QStringLiteral("Invoice Date:"), InvoiceDateEdit},
        {QStringLiteral("LM Deb no:"), DBEdit10},      {QStringLiteral("Address:"), DBEdit4},
        {QString(), DBEdit5},                          {QString(), DBEdit6},
        {QStringLiteral("Postal Code:"), DBEdit7},     {QStringLiteral("Tel W:"), DBEdit8},
        {QStringLiteral("Tel C:"), DBEdit9},           {QStringLiteral("E Mail:"), DBEdit14},
        {QStringLiteral("Ref No:"), DBEdit15},
    };
    // Fills downwards, seven to a column, each entry taking a caption column and a field column.
    // Entry 3 (the date) gets row 3, columns 0 and 1; entry 7 (DBEdit6) starts again at row 0,
    // columns 2 and 3; entry 12 (DBEdit15) ends at row 5. One more entry fits at row 6; a further
    // one would land on row 0, column 4, which the End of Shift caption below occupies.
    for (int i = 0; i < rows.size(); ++i) {
        hdr->addWidget(new QLabel(rows[i].first, GroupBox1), i % 7, (i / 7) * 2);
        hdr->addWidget(rows[i].second, i % 7, (i / 7) * 2 + 1);
    }
    hdr->addWidget(new QLabel(QStringLiteral("End of Shift:"), GroupBox1), 0, 4);
    hdr->addWidget(ShiftSetText, 0, 5);
    hdr->addWidget(new QLabel(QStringLiteral("Sync HQ:"), GroupBox1), 1, 4);
    hdr->addWidget(SyncHQText, 1, 5);
    hdr->addWidget(new QLabel(QStringLiteral("Cash Up:"), GroupBox1), 2, 4);
    hdr->addWidget(CUSetText, 2, 5);
    hdr->addWidget(Button2, 6, 5);
    // The panel starts folded away and, being hidden explicitly, does not appear with the dialog;
    // it needs its own show().
    GroupBox1->hide();
    connect(Button2, &QPushButton::clicked, this, &TInvoiceForm::AddProductsClick);
    // dateChanged fires for a date set by code as well as for one the cashier picks, so dateEdited
    // is also reached when a document's date is put into the control.
    connect(InvoiceDateEdit, &QDateEdit::dateChanged, this, &TInvoiceForm::dateEdited);
    // Enter in any of these edits does the same as the Add Products button. An edit added to the
    // panel must be added here too, or Enter in it will not move on.
    for (QLineEdit *e : {DBEdit1, DBEdit2, DBEdit3, DBEdit10, DBEdit4, DBEdit5, DBEdit6, DBEdit7, DBEdit8, DBEdit9,
                         DBEdit14, DBEdit15})
        connect(e, &QLineEdit::returnPressed, this, &TInvoiceForm::AddProductsClick);
    return GroupBox1;
}

// A short second view of the customer: these edits are linked to the same columns as DBEdit1,
// DBEdit9 and DBEdit14 in the header panel, so both panels work on one set of values. Unlike the
// header panel, this one is not hidden here.
QGroupBox *TInvoiceForm::buildAdditionsPanel()
{
    AdditionsPanel = named(new QGroupBox(QStringLiteral("POS Additions (F5)"), this), QStringLiteral("AdditionsPanel"));
    auto *add = new QHBoxLayout(AdditionsPanel);
    const auto addEdit = [this, add](const QString &name, const QString &caption, const QString &field) {
        auto *e = named(new QLineEdit(AdditionsPanel), name);
        new FieldLink(e, &m_dm.InvoiceSource, field);
        add->addWidget(new QLabel(caption, AdditionsPanel));
        add->addWidget(e);
        // Enter returns the cashier to the barcode box. Edit1 is created only after this panel, so
        // it has to be read through the form when the key is pressed, not captured now.
        connect(e, &QLineEdit::returnPressed, this, [this] { Edit1->setFocus(); });
        return e;
    };
    DBEdit11 = addEdit(QStringLiteral("DBEdit11"), QStringLiteral("Name:"), QStringLiteral("ClientName"));
    DBEdit12 = addEdit(QStringLiteral("DBEdit12"), QStringLiteral("Tel C:"), QStringLiteral("ClientTelC"));
    DBEdit13 = addEdit(QStringLiteral("DBEdit13"), QStringLiteral("E Mail:"), QStringLiteral("ClientEMail"));
    return AdditionsPanel;
}

QLayout *TInvoiceForm::buildItemEntry()
{
    auto *entry = new QHBoxLayout;
    Edit1 = named(new QLineEdit(this), QStringLiteral("Edit1"));
    Edit1->setToolTip(QStringLiteral("Barcode Edit box."));
    QFont entryFont = Edit1->font();
    entryFont.setPointSize(14);
    Edit1->setFont(entryFont);
    SearchButton = named(new QPushButton(QStringLiteral("Search Stock"), this), QStringLiteral("SearchButton"));
    SearchButton->setToolTip(QStringLiteral("Press F3 to search stock"));
    CloseInvButton = named(new QPushButton(QStringLiteral("Close Invoice"), this), QStringLiteral("CloseInvButton"));
    CloseInvButton->setToolTip(QStringLiteral("Press F2 to Close Invoice"));
    JvSpeedButton3 = speedButton(this, QStringLiteral("JvSpeedButton3"), QStringLiteral("Press F4 for Qty or Desc."),
                                 QStringLiteral("Press to go change Qty or Description."));
    JvSpeedButton9 = speedButton(this, QStringLiteral("JvSpeedButton9"), QStringLiteral("Labels"), QStringLiteral("Print Barcodes"));
    JvSpeedButton8 = speedButton(this, QStringLiteral("JvSpeedButton8"), QStringLiteral("..."), QStringLiteral("Debtor Account"));
    entry->addWidget(new QLabel(QStringLiteral("Barcode: (F1)"), this));
    // Only the barcode box has a stretch factor, so it takes the row's spare width.
    entry->addWidget(Edit1, 2);
    entry->addWidget(SearchButton);
    entry->addWidget(CloseInvButton);
    entry->addWidget(JvSpeedButton3);
    entry->addWidget(JvSpeedButton9);
    entry->addWidget(new QLabel(QStringLiteral("Debtor:"), this));
    entry->addWidget(JvSpeedButton8);
    // A scanner that ends its code with Enter triggers the same signal as typing a code and
    // pressing Enter, so both go through Edit1Enter.
    connect(Edit1, &QLineEdit::returnPressed, this, &TInvoiceForm::Edit1Enter);
    connect(SearchButton, &QPushButton::clicked, this, &TInvoiceForm::SearchButtonClick);
    connect(CloseInvButton, &QPushButton::clicked, this, &TInvoiceForm::CloseInvoiceClick);
    // Changes nothing itself: quantity and description are edited in the grid, and this only moves
    // the focus there. The grid is built after this row, hence the lookup at the click.
    connect(JvSpeedButton3, &QToolButton::clicked, this, [this] { JvDBGrid1->setFocus(); });
    connect(JvSpeedButton8, &QToolButton::clicked, this, &TInvoiceForm::DebtorAccountClick);
    connect(JvSpeedButton9, &QToolButton::clicked, this, &TInvoiceForm::LabelsClick);
    return entry;
}

QWidget *TInvoiceForm::buildDisplayPanel()
{
    auto *prices = named(new QFrame(this), QStringLiteral("Prices"));
    prices->setAutoFillBackground(true);
    // The background rule matches the object name, so renaming the frame loses the black. The name
    // also keeps the rule off the labels, since QLabel is itself a QFrame; the lime colour applies
    // to every label inside.
    prices->setStyleSheet(QStringLiteral("QFrame#Prices { background: black; } QLabel { color: lime; }"));
    auto *pricesLayout = new QVBoxLayout(prices);
    const auto display = [prices, pricesLayout](const QString &name, int size) {
        auto *l = named(new QLabel(prices), name);
        QFont f = l->font();
        f.setPointSize(size);
        f.setBold(true);
        l->setFont(f);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText); // a description is never taken as markup
        pricesLayout->addWidget(l);
        return l;
    };
    Total = display(QStringLiteral("Total"), 24);
    VAT = display(QStringLiteral("VAT"), 12);
    Change = display(QStringLiteral("Change"), 24);
    DescDisp = display(QStringLiteral("DescDisp"), 16);
    pricesLayout->addStretch();
    // Keeps the totals readable when the window is narrow: at 600 pixels the 3 to 2 split alone
    // would leave the display about 240.
    prices->setMinimumWidth(300);
    return prices;
}

// Must run after buildControls: the menu bar is attached to the form's layout, and layout() is
// null until that has been created.
void TInvoiceForm::buildMenus()
{
    auto *menus = new QMenuBar(this);
    layout()->setMenuBar(menus);
    QMenu *edit = menus->addMenu(QStringLiteral("Edit"));
    // slot is generic so that an entry can take either a member function or a lambda.
    const auto item = [this](QMenu *m, const QString &caption, auto slot) {
        QAction *a = m->addAction(caption);
        // The caption doubles as the object name, so rewording an entry also changes the name by
        // which findChild would locate it.
        a->setObjectName(caption);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    item(edit, QStringLiteral("New Invoice"), &TInvoiceForm::NewInvClick);
    item(edit, QStringLiteral("Edit Invoice"), &TInvoiceForm::EditButtonClick);
    item(edit, QStringLiteral("Save Invoice"), [this] { SaveHeader(); });
    // Not the same handler as the Close Invoice button beside the barcode box: that one calls
    // CloseInvoiceClick, this entry calls Button1Click.
    QAction *close = item(edit, QStringLiteral("Close Invoice"), &TInvoiceForm::Button1Click);
    close->setToolTip(QStringLiteral("Close Invoice / Reprint receipt"));
    item(edit, QStringLiteral("Undo Invoice Changes"), &TInvoiceForm::UndoButtonClick);
    // This and the next two actions are kept in members so that other code can reach them after
    // the menu is built.
    DeleteInvoiceAction = item(edit, QStringLiteral("Delete Invoice"), &TInvoiceForm::DeleteInvoiceClick);
    ClearAllInvoicesAction = item(edit, QStringLiteral("Clear all invoices"), &TInvoiceForm::ClearAllInvoicesClick);
    MarkNotShiftedAction = item(edit, QStringLiteral("Mark Current Invoice as not end of Shifted"), &TInvoiceForm::MarkNotEndOfShiftedClick);
    QMenu *options = menus->addMenu(QStringLiteral("Options"));
    EnableSecondPrice = options->addAction(QStringLiteral("Enable Second Price"));
    EnableSecondPrice->setObjectName(QStringLiteral("Enable Second Price"));
    // Nothing is connected to this action here; its tick is itself the setting, to be read with
    // isChecked().
    EnableSecondPrice->setCheckable(true);
    EnableSecondPrice->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    ShowAllInvoices = options->addAction(QStringLiteral("Show all Invoices"));
    ShowAllInvoices->setObjectName(QStringLiteral("Show all Invoices"));
    ShowAllInvoices->setCheckable(true);
    ShowAllInvoices->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+A")));
    // triggered fires for the menu and the shortcut but not for setChecked() in code, so code that
    // changes the tick must reload by itself. The list comes first because loading it can change
    // the current document, which the header and totals then describe.
    connect(ShowAllInvoices, &QAction::triggered, this, [this] {
        LoadInvoiceList();
        RefreshInvoiceHeader();
        RecalcSaleTotals();
    });
}

// Entering and leaving controls: only the cashier's own moves between the
// controls of this window count, never a message box taking and handing back the focus.
