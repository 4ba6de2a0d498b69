#include "InvoiceFrm.h"
#include "core/ui/Named.h"

#include "PriceChooseFrm.h"
#include "StockSearchFrm.h"

#include "core/DataFrm2.h"
#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/Rights.h"
#include "core/ui/DBGrid.h"
#include "core/ui/FieldLink.h"
#include "pos/DocumentCodes.h"
#include "pos/Documents.h"
#include "pos/SaleClosing.h"
#include "pos/print/PosPrinting.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QToolButton *speedButton(QWidget *parent, const QString &name, const QString &text, const QString &hint)
{
    auto *b = named(new QToolButton(parent), name);
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

QString fixed2(Money m)
{
    return m.toString();
}

} // namespace

SaleOutputs PosSaleOutputs(const TDataForm2 &dm, PrintTarget &target)
{
    SaleOutputs o;
    o.afterSale = [&dm, &target](qlonglong nr, const PrintInputs &in, bool printReceipt) {
        PrintAfterSale(dm, nr, in, printReceipt, target);
    };
    o.printQuote = [&dm, &target](qlonglong nr, const PrintInputs &in) { PrintQuote(dm, nr, in, target); };
    return o;
}

TInvoiceForm::TInvoiceForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt), m_outputs(PosSaleOutputs(dm, printer))
{
    setObjectName(QStringLiteral("InvoiceForm"));
    setWindowTitle(QStringLiteral("Point of Sale"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    buildControls();
    buildMenus();
    resize(1024, 740);
}

TInvoiceForm::~TInvoiceForm() = default;

// --- building the window ------------------------------------------------------

void TInvoiceForm::buildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);

    // Speed buttons and the document number.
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
    SaveButton->hide();
    PrintButton->hide();
    UndoButton->hide();
    for (QToolButton *b : {InsertButton, EditButton, SaveButton, PrintButton, JvSpeedButton11, UndoButton, JvSpeedButton1,
                           JvSpeedButton2, JvSpeedButton4, JvSpeedButton5, JvSpeedButton7, JvSpeedButton10})
        bar->addWidget(b);
    bar->addStretch();
    InvoiceNoLabel = named(new QLabel(QStringLiteral("Invoice No:"), this), QStringLiteral("InvoiceNoLabel"));
    QFont big = InvoiceNoLabel->font();
    big.setPointSize(14);
    big.setBold(true);
    InvoiceNoLabel->setFont(big);
    bar->addWidget(InvoiceNoLabel);
    root->addLayout(bar);
    connect(InsertButton, &QToolButton::clicked, this, &TInvoiceForm::NewInvClick);
    connect(EditButton, &QToolButton::clicked, this, &TInvoiceForm::EditButtonClick);
    connect(SaveButton, &QToolButton::clicked, this, [this] { SaveHeader(); });
    connect(PrintButton, &QToolButton::clicked, this, &TInvoiceForm::PrintButtonClick);
    connect(JvSpeedButton11, &QToolButton::clicked, this, &TInvoiceForm::PrintQuoteClick);
    connect(UndoButton, &QToolButton::clicked, this, &TInvoiceForm::UndoButtonClick);
    connect(JvSpeedButton1, &QToolButton::clicked, this, &TInvoiceForm::PreviousInvoiceClick);
    connect(JvSpeedButton2, &QToolButton::clicked, this, &TInvoiceForm::NextInvoiceClick);
    connect(JvSpeedButton4, &QToolButton::clicked, this, &TInvoiceForm::InvoiceDetailClick);
    connect(JvSpeedButton5, &QToolButton::clicked, this, &TInvoiceForm::SuLoginClick);
    connect(JvSpeedButton7, &QToolButton::clicked, this, &TInvoiceForm::SuDisableClick);
    connect(JvSpeedButton10, &QToolButton::clicked, this, [this] { SearchPanel->setVisible(!SearchPanel->isVisible()); });

    // "Search for Invoice"
    SearchPanel = named(new QGroupBox(QStringLiteral("Search for Invoice"), this), QStringLiteral("SearchPanel"));
    auto *searchRow = new QHBoxLayout(SearchPanel);
    FindInvEdit = named(new QLineEdit(SearchPanel), QStringLiteral("FindInvEdit"));
    JvSpinEdit1 = named(new QSpinBox(SearchPanel), QStringLiteral("JvSpinEdit1"));
    JvSpinEdit1->setRange(0, 999999);
    JvBitBtn3 = named(new QPushButton(QStringLiteral("Find Invoice"), SearchPanel), QStringLiteral("JvBitBtn3"));
    searchRow->addWidget(new QLabel(QStringLiteral("Inv No:"), SearchPanel));
    searchRow->addWidget(FindInvEdit);
    searchRow->addWidget(new QLabel(QStringLiteral("Branch No:"), SearchPanel));
    searchRow->addWidget(JvSpinEdit1);
    searchRow->addWidget(JvBitBtn3);
    SearchPanel->hide();
    root->addWidget(SearchPanel);
    connect(JvBitBtn3, &QPushButton::clicked, this, &TInvoiceForm::FindInvoiceClick);

    // The supervisor's "Password" panel
    PasswordPanel = named(new QGroupBox(QStringLiteral("Password"), this), QStringLiteral("PasswordPanel"));
    auto *pwRow = new QHBoxLayout(PasswordPanel);
    Edit2 = named(new QLineEdit(PasswordPanel), QStringLiteral("Edit2"));
    Edit3 = named(new QLineEdit(PasswordPanel), QStringLiteral("Edit3"));
    Edit3->setEchoMode(QLineEdit::Password);
    SuConfirmButton = named(new QPushButton(QStringLiteral("OK"), PasswordPanel), QStringLiteral("SuConfirmButton"));
    pwRow->addWidget(new QLabel(QStringLiteral("UserName:"), PasswordPanel));
    pwRow->addWidget(Edit2);
    pwRow->addWidget(new QLabel(QStringLiteral("Password:"), PasswordPanel));
    pwRow->addWidget(Edit3);
    pwRow->addWidget(SuConfirmButton);
    PasswordPanel->hide();
    root->addWidget(PasswordPanel);
    connect(SuConfirmButton, &QPushButton::clicked, this, &TInvoiceForm::SuConfirmClick);
    connect(Edit3, &QLineEdit::returnPressed, this, &TInvoiceForm::SuConfirmClick);

    // Header panel "Invoice Detail"
    GroupBox1 = named(new QGroupBox(QStringLiteral("Invoice Detail (F1 to go ahead to Add Products)"), this), QStringLiteral("GroupBox1"));
    auto *hdr = new QGridLayout(GroupBox1);
    const auto dbEdit = [this](const QString &name, const QString &field) {
        auto *e = named(new QLineEdit(GroupBox1), name);
        new FieldLink(e, &m_dm.InvoiceSource, field);
        return e;
    };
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
    GroupBox1->hide();
    root->addWidget(GroupBox1);
    connect(Button2, &QPushButton::clicked, this, &TInvoiceForm::AddProductsClick);
    connect(InvoiceDateEdit, &QDateEdit::dateChanged, this, &TInvoiceForm::dateEdited);
    for (QLineEdit *e : {DBEdit1, DBEdit2, DBEdit3, DBEdit10, DBEdit4, DBEdit5, DBEdit6, DBEdit7, DBEdit8, DBEdit9,
                         DBEdit14, DBEdit15})
        connect(e, &QLineEdit::returnPressed, this, &TInvoiceForm::AddProductsClick);
    connect(DBEdit10, &QLineEdit::editingFinished, this, [this] { SaveHeader(); });

    // "POS Additions (F5)"
    AdditionsPanel = named(new QGroupBox(QStringLiteral("POS Additions (F5)"), this), QStringLiteral("AdditionsPanel"));
    auto *add = new QHBoxLayout(AdditionsPanel);
    const auto addEdit = [this, add](const QString &name, const QString &caption, const QString &field) {
        auto *e = named(new QLineEdit(AdditionsPanel), name);
        new FieldLink(e, &m_dm.InvoiceSource, field);
        add->addWidget(new QLabel(caption, AdditionsPanel));
        add->addWidget(e);
        connect(e, &QLineEdit::returnPressed, this, [this] { Edit1->setFocus(); });
        return e;
    };
    DBEdit11 = addEdit(QStringLiteral("DBEdit11"), QStringLiteral("Name:"), QStringLiteral("ClientName"));
    DBEdit12 = addEdit(QStringLiteral("DBEdit12"), QStringLiteral("Tel C:"), QStringLiteral("ClientTelC"));
    DBEdit13 = addEdit(QStringLiteral("DBEdit13"), QStringLiteral("E Mail:"), QStringLiteral("ClientEMail"));
    root->addWidget(AdditionsPanel);

    // Item entry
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
    entry->addWidget(Edit1, 2);
    entry->addWidget(SearchButton);
    entry->addWidget(CloseInvButton);
    entry->addWidget(JvSpeedButton3);
    entry->addWidget(JvSpeedButton9);
    entry->addWidget(new QLabel(QStringLiteral("Debtor:"), this));
    entry->addWidget(JvSpeedButton8);
    root->addLayout(entry);
    connect(Edit1, &QLineEdit::returnPressed, this, &TInvoiceForm::Edit1Enter);
    connect(SearchButton, &QPushButton::clicked, this, &TInvoiceForm::SearchButtonClick);
    connect(CloseInvButton, &QPushButton::clicked, this, &TInvoiceForm::CloseInvoiceClick);
    connect(JvSpeedButton3, &QToolButton::clicked, this, [this] { JvDBGrid1->setFocus(); });
    connect(JvSpeedButton8, &QToolButton::clicked, this, &TInvoiceForm::DebtorAccountClick);
    connect(JvSpeedButton9, &QToolButton::clicked, this, &TInvoiceForm::LabelsClick);

    // Lines and the display panel
    auto *middle = new QHBoxLayout;
    JvDBGrid1 = new DBGrid(&m_dm.InvoiceItemSource, {}, this);
    JvDBGrid1->setObjectName(QStringLiteral("JvDBGrid1"));
    JvDBGrid1->setToolTip(QStringLiteral("Invoice Items, Press 'F1' to return to add Product"));
    middle->addWidget(JvDBGrid1, 3);
    connect(JvDBGrid1, &DBGrid::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    JvDBGrid1->datasetModel()->setRoleHook([this](int row, const QString &field, int role) {
        return role == Qt::ForegroundRole ? lineColour(row, field) : QVariant();
    });

    auto *prices = named(new QFrame(this), QStringLiteral("Prices"));
    prices->setAutoFillBackground(true);
    prices->setStyleSheet(QStringLiteral("QFrame#Prices { background: black; } QLabel { color: lime; }"));
    auto *pricesLayout = new QVBoxLayout(prices);
    const auto display = [prices, pricesLayout](const QString &name, int size) {
        auto *l = named(new QLabel(prices), name);
        QFont f = l->font();
        f.setPointSize(size);
        f.setBold(true);
        l->setFont(f);
        l->setWordWrap(true);
        pricesLayout->addWidget(l);
        return l;
    };
    Total = display(QStringLiteral("Total"), 24);
    VAT = display(QStringLiteral("VAT"), 12);
    Change = display(QStringLiteral("Change"), 24);
    DescDisp = display(QStringLiteral("DescDisp"), 16);
    pricesLayout->addStretch();
    prices->setMinimumWidth(300);
    middle->addWidget(prices, 2);
    root->addLayout(middle, 1);

    // Tendering
    auto *paid = named(new QGroupBox(QStringLiteral("Paid (F2) and Press 'Page Down' to Split the payment"), this), QStringLiteral("PaidPanel"));
    auto *paidRow = new QHBoxLayout(paid);
    const auto amountEdit = [paid, paidRow](const QString &name, const QString &caption, QLabel **label = nullptr) {
        auto *l = new QLabel(caption, paid);
        if (label)
            *label = named(l, QStringLiteral("OtherLabel"));
        auto *e = named(new QLineEdit(QStringLiteral("0.00"), paid), name);
        e->setAlignment(Qt::AlignRight);
        paidRow->addWidget(l);
        paidRow->addWidget(e);
        return e;
    };
    CashEdit = amountEdit(QStringLiteral("CashEdit"), QStringLiteral("Cash:"));
    CreditCardEdit = amountEdit(QStringLiteral("CreditCardEdit"), QStringLiteral("Credit Card:"));
    ChequesEdit = amountEdit(QStringLiteral("ChequesEdit"), QStringLiteral("Cheques:"));
    OtherEdit = amountEdit(QStringLiteral("OtherEdit"), QStringLiteral("Other"), &OtherLabel);
    Button1 = named(new QPushButton(QStringLiteral("Close Inv"), paid), QStringLiteral("Button1"));
    JvBitBtn1 = named(new QPushButton(QStringLiteral("Lay Buy (F6)"), paid), QStringLiteral("JvBitBtn1"));
    paidRow->addWidget(Button1);
    paidRow->addWidget(JvBitBtn1);
    root->addWidget(paid);
    connect(Button1, &QPushButton::clicked, this, &TInvoiceForm::Button1Click);
    connect(JvBitBtn1, &QPushButton::clicked, this, &TInvoiceForm::LayBuyClick);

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
    connect(JvBitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Enter belongs to the edits (a scan, a tender): no button of the window presses itself on it.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    // One key handler for every edit and "New Inv"; the tender edits and the grid have their own rules too.
    for (QWidget *w : findChildren<QLineEdit *>())
        w->installEventFilter(this);
    Button4->installEventFilter(this);
    JvDBGrid1->installEventFilter(this);
    InvoiceDateEdit->installEventFilter(this);
}

void TInvoiceForm::buildMenus()
{
    auto *menus = new QMenuBar(this);
    layout()->setMenuBar(menus);
    QMenu *edit = menus->addMenu(QStringLiteral("Edit"));
    const auto item = [this](QMenu *m, const QString &caption, auto slot) {
        QAction *a = m->addAction(caption);
        a->setObjectName(caption);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    item(edit, QStringLiteral("New Invoice"), &TInvoiceForm::NewInvClick);
    item(edit, QStringLiteral("Edit Invoice"), &TInvoiceForm::EditButtonClick);
    item(edit, QStringLiteral("Save Invoice"), [this] { SaveHeader(); });
    QAction *close = item(edit, QStringLiteral("Close Invoice"), &TInvoiceForm::Button1Click);
    close->setToolTip(QStringLiteral("Close Invoice / Reprint receipt"));
    item(edit, QStringLiteral("Undo Invoice Changes"), &TInvoiceForm::UndoButtonClick);
    DeleteInvoiceAction = item(edit, QStringLiteral("Delete Invoice"), &TInvoiceForm::DeleteInvoiceClick);
    ClearAllInvoicesAction = item(edit, QStringLiteral("Clear all invoices"), &TInvoiceForm::ClearAllInvoicesClick);
    MarkNotShiftedAction = item(edit, QStringLiteral("Mark Current Invoice as not end of Shifted"), &TInvoiceForm::MarkNotEndOfShiftedClick);
    QMenu *options = menus->addMenu(QStringLiteral("Options"));
    EnableSecondPrice = options->addAction(QStringLiteral("Enable Second Price"));
    EnableSecondPrice->setObjectName(QStringLiteral("Enable Second Price"));
    EnableSecondPrice->setCheckable(true);
    EnableSecondPrice->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    ShowAllInvoices = options->addAction(QStringLiteral("Show all Invoices"));
    ShowAllInvoices->setObjectName(QStringLiteral("Show all Invoices"));
    ShowAllInvoices->setCheckable(true);
    ShowAllInvoices->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+A")));
    connect(ShowAllInvoices, &QAction::triggered, this, [this] {
        LoadInvoiceList();
        RefreshInvoiceHeader();
        RecalcSaleTotals();
    });
}

void TInvoiceForm::buildGridColumns()
{
    const QString comment = m_dm.settings().readString(Keys::CommentDescr);
    JvDBGrid1->datasetModel()->setColumns({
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
        JvDBGrid1->setColumnWidth(i, widths[i]);
}

// --- opening and closing --------------------------------------------------------

void TInvoiceForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TInvoiceForm::FormShow()
{
    IniFile &ini = m_dm.settings();
    AdditionsPanel->setVisible(ini.readBool(Keys::ShowAdditions));
    JvBitBtn1->setVisible(ini.readBool(Keys::LayBuyEnable));
    buildGridColumns();
    try {
        LoadInvoiceList();
        RefreshInvoiceHeader();
        if (state() != DocState::Open)
            setDataLinks(false);
        else
            RecalcSaleTotals();
        // The workstation's own items, read-only for the life of the window: scans are looked up in these rows.
        m_dm.StockTable.close();
        m_dm.StockTable.setSql(QStringLiteral("select * from stock_db where BranchNo is null"));
        m_dm.StockTable.setReadOnly(true);
        m_dm.StockTable.open();
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    SupervisorOverride = QStringLiteral("False");
    DescDisp->clear();
    FirstTender = SecondTender = Money();
    OtherLabel->setText(otherDescr());
    if (!m_search) {
        m_search = new TStockSearchForm(m_dm, this);
        m_search->setInsertProduct([this] { InsertProduct(); });
        m_search->setSaleBarcodeText([this] { return Edit1->text(); });
        m_search->setFocusSaleBarcode([this] { Edit1->setFocus(); });
        m_search->setPrompt(&m_prompt);
    }
    Button4->setFocus();
    QuoteFlag.clear();
}

void TInvoiceForm::done(int result)
{
    const QString s = m_dm.InvoiceState();
    if (s == QLatin1String("Edit") || s == QLatin1String("Insert")) {
        if (!m_prompt.ask(QStringLiteral("Do you want to exit without saving?")))
            return;
        m_dm.InvoiceTable.cancel();
    }
    if (m_dm.InvoiceItemTable.state() != Dataset::State::Browse && m_dm.InvoiceItemTable.isActive())
        m_dm.InvoiceItemTable.cancel();
    m_dm.InvoiceItemTable.close();
    m_dm.InvoiceTable.close();
    m_dm.StockTable.close();
    m_dm.StockTable.setReadOnly(false);
    setDataLinks(true);
    delete m_search;
    m_search = nullptr;
    QDialog::done(result);
}

void TInvoiceForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && parentWidget())
        parentWidget()->window()->showMinimized(); // minimising the sale minimises the whole program
}

// --- the document list and header -----------------------------------------------

void TInvoiceForm::LoadInvoiceList()
{
    const IniFile &ini = m_dm.settings();
    const InvoiceListQuery q = BuildInvoiceList(m_dm.UserRights(), m_dm.LoginUserName, ini.readBool(Keys::CurrentUser),
                                                ShowAllInvoices->isChecked(), QDate::currentDate());
    m_dm.InvoiceItemTable.close();
    m_dm.InvoiceTable.close();
    m_dm.InvoiceTable.setSql(q.sql, q.values);
    m_dm.InvoiceTable.open();
    m_dm.InvoiceTable.last();
    m_dm.InvoiceItemTable.open();
}

QString TInvoiceForm::state() const
{
    if (!m_dm.InvoiceTable.isActive() || m_dm.InvoiceTable.isEmpty())
        return QString();
    return m_dm.InvoiceTable.text(QStringLiteral("InvClose"));
}

bool TInvoiceForm::isClosedState() const
{
    const QString s = state();
    return s == DocState::Close || s == DocState::LaybO || s == DocState::LaybC;
}

bool TInvoiceForm::cashSale() const
{
    return m_dm.InvoiceTable.text(QStringLiteral("GLDebNo")) == m_dm.settings().readString(Keys::LMCashDebNo);
}

bool TInvoiceForm::rightsAtLeast(int level) const
{
    return m_dm.UserRights() >= level;
}

bool TInvoiceForm::dataLinksEnabled() const
{
    return m_dm.InvoiceSource.isEnabled();
}

void TInvoiceForm::setDataLinks(bool on)
{
    m_dm.InvoiceSource.setEnabled(on);
    m_dm.InvoiceItemSource.setEnabled(on);
}

void TInvoiceForm::setHeaderEditable(bool on)
{
    for (QLineEdit *e : {DBEdit1, DBEdit2, DBEdit3, DBEdit10, DBEdit4, DBEdit5, DBEdit6, DBEdit7, DBEdit8, DBEdit9,
                         DBEdit14, DBEdit15, DBEdit11, DBEdit12, DBEdit13})
        e->setReadOnly(!on || !dataLinksEnabled());
    InvoiceDateEdit->setEnabled(on);
}

void TInvoiceForm::RefreshInvoiceHeader()
{
    Dataset &inv = m_dm.InvoiceTable;
    const bool has = inv.isActive() && !inv.isEmpty();
    const qlonglong date = has ? inv.integer(QStringLiteral("InvDate")) : 0;
    if (date != 0 && CodeToDate(date).isValid()) {
        m_settingDate = true;
        InvoiceDateEdit->setDate(CodeToDate(date));
        m_settingDate = false;
    }
    const bool debtor = has && !cashSale();
    setWindowTitle(debtor ? QStringLiteral("Debtor Invoice (") + inv.text(QStringLiteral("ClientName")) + QLatin1Char(')')
                          : QStringLiteral("Point of Sale"));
    setHeaderEditable(state() == DocState::Open);
    InvoiceNoLabel->setText(has ? QStringLiteral("Invoice No: %1/%2").arg(inv.integer(QStringLiteral("BranchNo"))).arg(inv.integer(QStringLiteral("InvNo")))
                                : QStringLiteral("Invoice No:"));
    StatusLabel->setText(QStringLiteral("Inv Status: ") + state());
    ShiftSetText->setText(has ? inv.text(QStringLiteral("ShiftSet")) : QString());
    SyncHQText->setText(has ? inv.text(QStringLiteral("SyncHQ")) : QString());
    CUSetText->setText(has ? inv.text(QStringLiteral("CUSet")) : QString());
}

void TInvoiceForm::RecalcSaleTotals()
{
    Dataset &inv = m_dm.InvoiceTable;
    const qlonglong nr = inv.isActive() && !inv.isEmpty() ? inv.integer(QStringLiteral("Nr")) : 0;
    try {
        SaleTotal = nr ? ::SaleTotal(m_dm.database(), nr) : Money();
        refreshStockQuantities();
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
        return;
    }
    Total->setText(QStringLiteral("Total: ") + CurrencyText(SaleTotal));
    double vat = 14;
    try {
        vat = m_dm.settings().readFloat(Keys::Vat);
    } catch (const ConversionError &e) {
        m_prompt.error(e.message());
    }
    VAT->setVisible(vat != 0);
    VAT->setText(QStringLiteral("VAT: ") + CurrencyText(VatShare(SaleTotal, vat)));
    resetTenders();
    if (nr) {
        const QString type = inv.text(QStringLiteral("InvoiceType"));
        const QString amount = inv.money(QStringLiteral("AmmTendered")).toString();
        QLineEdit *target = type == PayCode::Cash || type == PayCode::LayBuy ? CashEdit
            : type == PayCode::CreditCard                                    ? CreditCardEdit
            : type == otherDescr()                                           ? OtherEdit
                                                                             : ChequesEdit;
        target->setText(amount);
    }
    JvDBGrid1->viewport()->update();
}

bool TInvoiceForm::SaveHeader()
{
    Dataset &inv = m_dm.InvoiceTable;
    const QString s = m_dm.InvoiceState();
    if (s == QLatin1String("Edit") || s == QLatin1String("Insert")) {
        try {
            inv.post();
            if (s == QLatin1String("Insert"))
                inv.requery(); // stays on the new row by its key
        } catch (const MostrelError &e) {
            m_prompt.error(e.message());
            return false;
        }
    }
    RefreshInvoiceHeader();
    return true;
}

void TInvoiceForm::NewInvClick()
{
    if (!SaveHeader())
        return;
    setDataLinks(true);
    try {
        m_dm.InvoiceTable.append();
        const QVariantHash values = NewSaleValues(m_dm.settings(), m_dm.LoginUserName);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_dm.InvoiceTable.setValue(it.key(), it.value());
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
        return;
    }
    DescDisp->clear();
    Change->setText(QStringLiteral("Change R 0.00"));
    Total->setText(QStringLiteral("Total R 0.00"));
    VAT->setText(QStringLiteral("VAT: R 0.00"));
    resetTenders();
    SupervisorOverride = QStringLiteral("False");
    FirstTender = SecondTender = Money();
    SaleTotal = Money();
    PayCode.clear();
    RefreshInvoiceHeader();
    Edit1->setFocus();
}

void TInvoiceForm::EditButtonClick()
{
    if (state() != DocState::Open && !overrideOn() && !rightsAtLeast(5)) {
        m_prompt.tell(QStringLiteral("Invoice already closed"));
        return;
    }
    setHeaderEditable(true);
    GroupBox1->show();
    DBEdit1->setFocus();
}

void TInvoiceForm::UndoButtonClick()
{
    if (m_dm.InvoiceTable.isActive())
        m_dm.InvoiceTable.cancel();
    if (m_dm.InvoiceItemTable.isActive())
        m_dm.InvoiceItemTable.cancel();
    RefreshInvoiceHeader();
}

void TInvoiceForm::AddProductsClick()
{
    GroupBox1->hide();
    SaveHeader();
    Edit1->setFocus();
}

void TInvoiceForm::InvoiceDetailClick()
{
    GroupBox1->setVisible(!GroupBox1->isVisible());
    if (GroupBox1->isVisible())
        DBEdit1->setFocus();
}

void TInvoiceForm::dateEdited()
{
    if (m_settingDate || !dataLinksEnabled() || !m_dm.InvoiceTable.isActive() || m_dm.InvoiceTable.isEmpty())
        return;
    try {
        ApplyPickedDate(m_dm.InvoiceTable, InvoiceDateEdit->date());
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
    }
}

// --- item entry ----------------------------------------------------------------

bool TInvoiceForm::itemEntryRefused()
{
    if (state().isEmpty() || isClosedState() || !dataLinksEnabled()) {
        m_prompt.tell(QStringLiteral("Create new Invoice First!"));
        return true;
    }
    return false;
}

void TInvoiceForm::Edit1Enter()
{
    const QString code = Edit1->text();
    Edit1->clear();
    if (itemEntryRefused())
        return;
    const bool byLedgerCode = m_dm.settings().readBool(Keys::LMStockNoBarcode);
    bool found = false;
    try {
        found = !code.isEmpty() && m_dm.StockTable.locate(byLedgerCode ? QStringLiteral("LMStockNo") : QStringLiteral("Barcode"), code);
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
        return;
    }
    if (!found) {
        m_prompt.beep();
        m_prompt.tell(QStringLiteral("Can't find product!"));
        return;
    }
    if (SaveHeader())
        InsertProduct();
}

void TInvoiceForm::SearchButtonClick()
{
    SaveHeader();
    if (itemEntryRefused())
        return;
    m_search->SearchMode = QStringLiteral("Invoice");
    m_search->exec();
}

void TInvoiceForm::InsertProduct()
{
    Dataset &stock = m_dm.StockTable;
    Dataset &lines = m_dm.InvoiceItemTable;
    try {
        lines.append();
        lines.setValue(QStringLiteral("Description"), stock.value(QStringLiteral("Description")));
        lines.setValue(QStringLiteral("StockNo"), stock.value(QStringLiteral("Nr")));
        lines.setValue(QStringLiteral("LinkId"), m_dm.InvoiceTable.value(QStringLiteral("Nr")));
        lines.setValue(QStringLiteral("Qty"), 1);
        const Money price1 = stock.money(QStringLiteral("SalesPrice"));
        const Money price2 = stock.money(QStringLiteral("SalesPrice2"));
        Money price = price1;
        if (price2 != Money() && price2 != price1 && EnableSecondPrice->isChecked()) {
            ChosenPrice = Money();
            m_prompt.beep();
            TPriceChooseForm chooser(price1, price2, this);
            if (chooser.exec() == QDialog::Accepted)
                ChosenPrice = chooser.chosen();
            price = ChosenPrice;
        }
        lines.setValue(QStringLiteral("Price"), QVariant::fromValue(price));
        lines.setValue(QStringLiteral("CostPrice"), stock.value(QStringLiteral("CostPrice")));
        lines.setValue(QStringLiteral("Discount"), 0);
        lines.setValue(QStringLiteral("LMStockNo"), stock.value(QStringLiteral("LMStockNo")));
        lines.setValue(QStringLiteral("ModelNo"), stock.value(QStringLiteral("ModelNo")));
        DescDisp->setText(lines.text(QStringLiteral("Description")) + QLatin1Char(' ') + CurrencyText(price));
        lines.post();
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
        return;
    }
    RecalcSaleTotals();

    Edit1->setFocus();
}

// --- the line grid ----------------------------------------------------------------

void TInvoiceForm::gridEntered()
{
    if (m_inGrid)
        return;
    m_inGrid = true;
    DatasetModel *model = JvDBGrid1->datasetModel();
    m_gridReadOnly = state() == DocState::Close;
    JvDBGrid1->setEditTriggers(m_gridReadOnly ? QAbstractItemView::NoEditTriggers
                                              : QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                                                    | QAbstractItemView::EditKeyPressed);
    const bool markup = m_dm.settings().readInteger(Keys::MinimumMarkup) != 0;
    const bool unlocked = overrideOn() || rightsAtLeast(4);
    model->setColumnReadOnly(QStringLiteral("Price"), !markup && !unlocked);
    model->setColumnReadOnly(QStringLiteral("Discount"), !unlocked);
    if (m_dm.InvoiceItemTable.isActive() && !m_dm.InvoiceItemTable.isEmpty()) {
        m_dm.InvoiceItemTable.last();
        JvDBGrid1->focusField(QStringLiteral("Qty"));
    }
}

void TInvoiceForm::gridLeft()
{
    if (!m_inGrid)
        return;
    m_inGrid = false;
    m_gridReadOnly = false;
    JvDBGrid1->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                               | QAbstractItemView::EditKeyPressed);
    afterLineChange();
}

bool TInvoiceForm::saveLine()
{
    Dataset &lines = m_dm.InvoiceItemTable;
    if (!lines.isActive() || (lines.state() != Dataset::State::Edit && lines.state() != Dataset::State::Insert))
        return true;
    try {
        lines.post();
    } catch (const MostrelError &e) {
        m_prompt.error(e.message()); // the line stays in edit so it can be corrected
        return false;
    }
    return true;
}

void TInvoiceForm::afterLineChange()
{
    if (saveLine())
        RecalcSaleTotals();
}

void TInvoiceForm::GridDeleteLine()
{
    if (isClosedState()) {
        m_prompt.tell(QStringLiteral("You can't delete an item on an closed Invoice!"));
        return;
    }
    Dataset &lines = m_dm.InvoiceItemTable;
    if (!lines.isActive() || lines.isEmpty())
        return;
    if (m_prompt.ask(QStringLiteral("Are you sure you want to delete line ") + lines.text(QStringLiteral("Description")))) {
        try {
            lines.remove();
        } catch (const MostrelError &e) {
            m_prompt.error(e.message());
        }
    }
    RecalcSaleTotals();
    Edit1->setFocus();
}

void TInvoiceForm::refreshStockQuantities()
{
    m_stockQty.clear();
    if (m_dm.settings().readBool(Keys::NegQty) && m_dm.InvoiceTable.isActive() && !m_dm.InvoiceTable.isEmpty())
        m_stockQty = StockOnHandOfLines(m_dm.database(), m_dm.InvoiceTable.integer(QStringLiteral("Nr")));
}

QVariant TInvoiceForm::lineColour(int row, const QString &)
{
    if (state() != DocState::Open)
        return QVariant();
    Dataset &lines = m_dm.InvoiceItemTable;
    QVariant colour;
    const int markup = m_dm.settings().readInteger(Keys::MinimumMarkup);
    const auto money = [&](const char *f) { return Money::fromVariant(lines.value(row, lines.fieldIndex(QString::fromLatin1(f)))); };
    if (markup != 0 && BelowMinimumPrice(money("Price"), money("CostPrice"), markup))
        colour = QColor(Qt::red);
    const auto stock = m_stockQty.constFind(lines.value(row, lines.fieldIndex(QStringLiteral("StockNo"))).toLongLong());
    if (stock != m_stockQty.constEnd() && money("Qty") > Money::units(*stock))
        colour = QColor(Qt::darkGreen); // shown last: it wins
    return colour;
}

// --- keys ---------------------------------------------------------------------------

bool TInvoiceForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == JvDBGrid1) {
        if (event->type() == QEvent::FocusIn)
            gridEntered();
        else if (event->type() == QEvent::FocusOut && !JvDBGrid1->isAncestorOf(QApplication::focusWidget()))
            gridLeft();
        else if (event->type() == QEvent::KeyPress && gridKeys(static_cast<QKeyEvent *>(event)))
            return true;
        return QDialog::eventFilter(watched, event);
    }
    const auto tenderOf = [this](QObject *o) -> std::optional<Tender> {
        if (o == CashEdit) return Tender::Cash;
        if (o == CreditCardEdit) return Tender::CreditCard;
        if (o == ChequesEdit) return Tender::Cheques;
        if (o == OtherEdit) return Tender::Other;
        return std::nullopt;
    };
    const std::optional<Tender> tender = tenderOf(watched);
    if (event->type() == QEvent::FocusIn) {
        if (watched == Edit1)
            SaveHeader();
        else if (watched == DBEdit11)
            QMetaObject::invokeMethod(DBEdit11, &QLineEdit::selectAll, Qt::QueuedConnection);
        else if (tender)
            tenderEntered(*tender);
    } else if (event->type() == QEvent::FocusOut && tender) {
        tenderLeft(*tender);
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == Edit1 && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter
            && !(key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12) && itemEntryRefused())
            return true;
        if (tender && key->key() == Qt::Key_PageDown) {
            PayCode = PayCode::Double;
            return true;
        }
        if (tender && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            tenderEnter(*tender);
            return true;
        }
        if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12) {
            functionKeys(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TInvoiceForm::functionKeys(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        GroupBox1->hide();
        Edit1->setFocus();
        Edit1->selectAll();
        break;
    case Qt::Key_F2:
        SaveHeader();
        CloseInvoiceClick();
        break;
    case Qt::Key_F3:
        SaveHeader();
        SearchButtonClick();
        break;
    case Qt::Key_F4:
        JvDBGrid1->setFocus();
        break;
    case Qt::Key_F5:
        if (AdditionsPanel->isVisible())
            DBEdit11->setFocus();
        break;
    case Qt::Key_F6:
        if (JvBitBtn1->isVisible()) {
            JvBitBtn1->setFocus();
            LayBuyClick();
        }
        break;
    case Qt::Key_F7: Button4->setFocus(); break;
    case Qt::Key_F8: SuLoginClick(); break;
    case Qt::Key_F9: SuDisableClick(); break;
    case Qt::Key_F11: NewInvClick(); break;
    case Qt::Key_F12: InvoiceDetailClick(); break;
    default: break;
    }
}

bool TInvoiceForm::gridKeys(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (JvDBGrid1->isEditing())
            return false; // the editor commits first; the next Enter leaves
        if (!saveLine())
            return true; // a refused line stays in the grid to be corrected
        RecalcSaleTotals();
        Edit1->setFocus();
        return true;
    case Qt::Key_F3:
        afterLineChange();
        SearchButtonClick();
        return true;
    case Qt::Key_F8:
        afterLineChange();
        SuLoginClick();
        return true;
    case Qt::Key_F9:
        afterLineChange();
        SuDisableClick();
        return true;
    case Qt::Key_F10:
        afterLineChange();
        InvoiceDetailClick();
        return true;
    case Qt::Key_Delete:
        if (JvDBGrid1->isEditing())
            return false;
        GridDeleteLine();
        return true;
    default:
        return false;
    }
}

// --- tendering and closing -----------------------------------------------------------

QString TInvoiceForm::otherDescr() const
{
    return m_dm.settings().readString(Keys::OtherDescr);
}

QLineEdit *TInvoiceForm::tenderEdit(Tender tender) const
{
    switch (tender) {
    case Tender::Cash: return CashEdit;
    case Tender::CreditCard: return CreditCardEdit;
    case Tender::Cheques: return ChequesEdit;
    case Tender::Other: break;
    }
    return OtherEdit;
}

Money TInvoiceForm::tenderValue(QLineEdit *edit) const
{
    const auto m = Money::parse(edit->text());
    if (!m || *m < Money())
        throw ConversionError(QStringLiteral("'%1' is not a valid amount").arg(edit->text()));
    return *m;
}

void TInvoiceForm::resetTenders()
{
    for (QLineEdit *e : {CashEdit, CreditCardEdit, ChequesEdit, OtherEdit})
        e->setText(QStringLiteral("0.00"));
}

void TInvoiceForm::tenderEntered(Tender tender)
{
    QLineEdit *edit = tenderEdit(tender);
    if (tender != Tender::Cash && PayCode == PayCode::Double)
        return;
    if (state() != DocState::Close && cashSale())
        edit->setText(fixed2(SaleTotal));
    PayCode.clear();
    QMetaObject::invokeMethod(edit, &QLineEdit::selectAll, Qt::QueuedConnection);
    if (tender == Tender::Cash)
        FirstTender = SecondTender = Money();
}

void TInvoiceForm::tenderLeft(Tender tender)
{
    if (state() == DocState::Close)
        return;
    QLineEdit *edit = tenderEdit(tender);
    const QString own = SinglePayCode(tender, otherDescr());
    if (PayCode != own && PayCode != PayCode::Double) {
        edit->setText(QStringLiteral("0.00"));
        return;
    }
    if (tender == Tender::Cash && PayCode == PayCode::Double) {
        const auto v = Money::parse(edit->text());
        if (v && *v != Money())
            FirstTender = *v;
    }
}

void TInvoiceForm::tenderEnter(Tender tender)
{
    QLineEdit *edit = tenderEdit(tender);
    try {
        if (PayCode != PayCode::Double) {
            FirstTender = tenderValue(edit);
            SecondTender = Money();
            PayCode = SinglePayCode(tender, otherDescr());
            setChange(FirstTender - SaleTotal);
        } else {
            const SplitPair pair = FindSplitPair(tenderValue(CashEdit), tenderValue(CreditCardEdit),
                                                 tenderValue(ChequesEdit), tenderValue(OtherEdit));
            if (pair.found) {
                PayCode = pair.payCode;
                FirstTender = pair.first;
                SecondTender = pair.second;
            }
        }
    } catch (const ConversionError &e) {
        m_prompt.tell(e.message()); // letters or a negative amount: nothing is taken
        edit->setFocus();
        edit->selectAll();
        return;
    }
    Button1Click();
}

void TInvoiceForm::setChange(Money change, bool empty)
{
    Change->setText(empty ? QString() : QStringLiteral("Change ") + CurrencyText(change));
}

void TInvoiceForm::CloseInvoiceClick()
{
    if (!m_dm.InvoiceItemTable.isActive() || m_dm.InvoiceItemTable.isEmpty()) {
        m_prompt.tell(QStringLiteral("No Items in invoice!"));
        return;
    }
    RecalcSaleTotals();
    CashEdit->setFocus();
}

bool TInvoiceForm::closeChecks()
{
    const IniFile &ini = m_dm.settings();
    Dataset &lines = m_dm.InvoiceItemTable;
    bool failed = false;
    const int markup = ini.readInteger(Keys::MinimumMarkup);
    if (markup != 0 && lines.isActive()) {
        for (int r = 0; r < lines.recordCount(); ++r) {
            if (BelowMinimumPrice(Money::fromVariant(lines.value(r, lines.fieldIndex(QStringLiteral("Price")))),
                                  Money::fromVariant(lines.value(r, lines.fieldIndex(QStringLiteral("CostPrice")))), markup)) {
                m_prompt.tell(QStringLiteral("One Item is below Minimum Sales Price Fix Item!"));
                failed = true;
                break;
            }
        }
    }
    if (ini.readBool(Keys::NegQty) && lines.isActive() && !rightsAtLeast(5) && !overrideOn()) {
        const QHash<qlonglong, int> onHand = StockOnHandOfLines(m_dm.database(), m_dm.InvoiceTable.integer(QStringLiteral("Nr")));
        for (int r = 0; r < lines.recordCount(); ++r) {
            const auto stock = onHand.constFind(lines.value(r, lines.fieldIndex(QStringLiteral("StockNo"))).toLongLong());
            const Money qty = Money::fromVariant(lines.value(r, lines.fieldIndex(QStringLiteral("Qty"))));
            if (stock != onHand.constEnd() && qty > Money::units(*stock)) {
                m_prompt.tell(QStringLiteral("Trying to sell a zero Qty Stock Item!"));
                failed = true;
                break;
            }
        }
    }
    if (failed) {
        JvDBGrid1->setFocus();
        return false;
    }
    if (PayCode.isEmpty()) {
        m_prompt.tell(QStringLiteral("No Ammount Added press \"ENTER\" on payment!"));
        CashEdit->setFocus();
        return false;
    }
    return true;
}

void TInvoiceForm::Button1Click()
{
    if (!saveLine())
        return;
    if (closeChecks())
        finishingSteps();
}

void TInvoiceForm::PrintButtonClick()
{
    finishingSteps();
}

bool TInvoiceForm::closeDocument()
{
    if (cashSale() || SaleTotal < FirstTender + SecondTender)
        setChange(FirstTender + SecondTender - SaleTotal);
    else
        setChange(Money(), true);
    if (isClosedState())
        return true; // a reprint: the stored document stays as it is
    if (!SaveHeader())
        return false;
    Dataset &inv = m_dm.InvoiceTable;
    try {
        CloseSale(m_dm.database(), inv.integer(QStringLiteral("Nr")), {SaleTotal, FirstTender, SecondTender, PayCode});
        inv.requery();
        m_dm.StockTable.requery();
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
        return false;
    }
    return true;
}

void TInvoiceForm::finishingSteps()
{
    PrintOrigin = QStringLiteral("POS");
    if (!m_dm.InvoiceItemTable.isActive() || m_dm.InvoiceItemTable.isEmpty()) {
        m_prompt.tell(QStringLiteral("Add Products First!"));
        return;
    }
    if (MoneyNotEnough(SaleTotal, FirstTender, SecondTender)
        && m_dm.InvoiceTable.text(QStringLiteral("InvoiceType")) != PayCode::LayBuy && cashSale()) {
        m_prompt.tell(QStringLiteral("Money is not enough!"));
        return;
    }
    if (!closeDocument())
        return;
    const qlonglong nr = m_dm.InvoiceTable.integer(QStringLiteral("Nr"));
    const bool print = m_prompt.ask(QStringLiteral("Do you want to print the Receipt?"), Prompt::Buttons::YesNo, false);
    // The sale is closed and saved: a device that fails only loses the slip or the drawer.
    try {
        if (m_outputs.afterSale)
            m_outputs.afterSale(nr, printInputs(), print);
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
    }
    RefreshInvoiceHeader();
    Button4->setFocus();
}

void TInvoiceForm::PrintQuoteClick()
{
    if (!m_dm.InvoiceTable.isActive() || m_dm.InvoiceTable.isEmpty() || !SaveHeader())
        return;
    QuoteFlag = QStringLiteral("Quote");
    try {
        if (m_outputs.printQuote)
            m_outputs.printQuote(m_dm.InvoiceTable.integer(QStringLiteral("Nr")), printInputs());
        m_dm.InvoiceTable.requery(); // the quote may have been numbered
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
    }
    QuoteFlag.clear();
    RefreshInvoiceHeader();
}

PrintInputs TInvoiceForm::printInputs() const
{
    return {SaleTotal, FirstTender, SecondTender, QuoteFlag, PrintOrigin};
}

void TInvoiceForm::DebtorAccountClick()
{
    if (!m_dm.Admit(QStringLiteral("Sale"), QStringLiteral("Debtor Account"), m_prompt))
        return;
    if (state() == DocState::Close) {
        m_prompt.tell(QStringLiteral("Invoice already closed!"));
        return;
    }
    if (m_debtorPicker)
        m_debtorPicker();
    RefreshInvoiceHeader();
}

void TInvoiceForm::LayBuyClick()
{
    if (state() == DocState::Close) {
        m_prompt.tell(QStringLiteral("Invoice already closed!"));
        return;
    }
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to convert to a lay buy account")))
        return;
    if (!m_dm.InvoiceItemTable.isActive() || m_dm.InvoiceItemTable.isEmpty()) {
        m_prompt.tell(QStringLiteral("Add Products First!"));
        return;
    }
    Button4->setFocus();
    if (m_layBuyScreen)
        m_layBuyScreen();
    RefreshInvoiceHeader();
    RecalcSaleTotals();
}

void TInvoiceForm::LabelsClick()
{
    if (!m_dm.Admit(QStringLiteral("Sale"), QStringLiteral("Print Barcodes"), m_prompt))
        return;
    if (m_labelPrinting)
        m_labelPrinting();
}

// --- browsing and supervisor functions -------------------------------------------------

void TInvoiceForm::reopenLines()
{
    m_dm.InvoiceItemTable.close();
    m_dm.InvoiceItemTable.open();
    RefreshInvoiceHeader();
    RecalcSaleTotals();
}

void TInvoiceForm::browse(int step)
{
    if (!rightsAtLeast(3) && !overrideOn()) {
        m_prompt.tell(kNoPermisionA);
        return;
    }
    if (!SaveHeader())
        return;
    setDataLinks(true);
    try {
        if (step < 0)
            m_dm.InvoiceTable.prior();
        else
            m_dm.InvoiceTable.next();
        reopenLines();
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
    }
}

void TInvoiceForm::PreviousInvoiceClick()
{
    browse(-1);
}

void TInvoiceForm::NextInvoiceClick()
{
    browse(1);
}

void TInvoiceForm::FindInvoiceClick()
{
    if (!rightsAtLeast(4) && !overrideOn()) {
        m_prompt.tell(kNoPermisionA);
        return;
    }
    if (!SaveHeader())
        return;
    setDataLinks(true);
    Dataset &inv = m_dm.InvoiceTable;
    bool ok = false;
    const int number = FindInvEdit->text().trimmed().toInt(&ok);
    if (!ok)
        return;
    int found = -1;
    for (int r = 0; r < inv.recordCount() && found < 0; ++r)
        if (inv.value(r, inv.fieldIndex(QStringLiteral("InvNo"))).toInt() == number
            && inv.value(r, inv.fieldIndex(QStringLiteral("BranchNo"))).toInt() == JvSpinEdit1->value())
            found = r;
    for (int r = 0; r < inv.recordCount() && found < 0; ++r)
        if (inv.value(r, inv.fieldIndex(QStringLiteral("InvNo"))).toInt() == number)
            found = r;
    if (found >= 0)
        inv.moveTo(found);
    reopenLines();
}

void TInvoiceForm::SuLoginClick()
{
    PasswordPanel->setVisible(!PasswordPanel->isVisible());
    if (PasswordPanel->isVisible())
        Edit2->setFocus();
}

void TInvoiceForm::SuConfirmClick()
{
    bool accepted = false;
    try {
        accepted = SupervisorAccepted(m_dm.database(), Edit2->text(), Edit3->text());
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
    }
    Edit2->clear();
    Edit3->clear();
    if (!accepted) {
        SupervisorOverride = QStringLiteral("False");
        m_prompt.tell(QStringLiteral("Wrong Password"));
        return;
    }
    SupervisorOverride = QStringLiteral("True");
    JvDBGrid1->datasetModel()->setColumnReadOnly(QStringLiteral("Discount"), false);
    PasswordPanel->hide();
}

void TInvoiceForm::SuDisableClick()
{
    SupervisorOverride = QStringLiteral("False");
    Edit1->setFocus();
}

void TInvoiceForm::DeleteInvoiceClick()
{
    Dataset &inv = m_dm.InvoiceTable;
    if (!inv.isActive() || inv.isEmpty())
        return;
    if (state() != DocState::Open && !rightsAtLeast(5) && !overrideOn()) {
        m_prompt.tell(kNoPermissionB);
        return;
    }
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to Delete the Selected Invoice!")))
        return;
    try {
        if (inv.state() == Dataset::State::Insert) {
            inv.cancel();
        } else {
            inv.cancel();
            DeleteDocument(m_dm.database(), inv.integer(QStringLiteral("Nr")));
            inv.requery();
        }
        reopenLines();
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
    }
    Button4->setFocus();
}

void TInvoiceForm::ClearAllInvoicesClick()
{
    if (!m_dm.Admit(QStringLiteral("Sale"), QStringLiteral("Clear all invoices"), m_prompt))
        return;
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to Delete ALL INVOICES including purchase invoices!")))
        return;
    try {
        m_dm.InvoiceTable.cancel();
        ClearAllDocuments(m_dm.database());
        m_dm.InvoiceTable.requery();
        reopenLines();
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
        return;
    }
    m_prompt.tell(QStringLiteral("Finished with Delete"));
}

void TInvoiceForm::MarkNotEndOfShiftedClick()
{
    Dataset &inv = m_dm.InvoiceTable;
    if (!inv.isActive() || inv.isEmpty())
        return;
    if (!rightsAtLeast(5) && !overrideOn()) {
        m_prompt.tell(kNoPermissionB);
        return;
    }
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to Mark Current invoice as not end of shifted!")))
        return;
    if (inv.text(QStringLiteral("ShiftSet")).isEmpty()) {
        m_prompt.tell(QStringLiteral("Invoice are already marked not end of shifted, run end of shift again or call support!"));
    } else {
        try {
            inv.edit();
            inv.setValue(QStringLiteral("ShiftSet"), QString());
            inv.post();
        } catch (const MostrelError &e) {
            m_prompt.error(e.message());
        }
    }
    RefreshInvoiceHeader();
    Button4->setFocus();
}
