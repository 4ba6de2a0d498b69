/*
 * Shows a lay-buy window that either browses stored lay-buys (MAIN) or turns the sale in hand into
 * one (POS). Its pages work on the current record of the data module's InvoiceTable; RefreshLayBuy
 * loads that document's payments into TransQuery and derives the paid and owing amounts that
 * payments are checked against. m_refreshing is raised while the form itself moves or reloads the
 * datasets, so that their change signal does not start a nested refresh. Pending edits are posted
 * through saveIfEditing before page changes, payments, printing and acceptance. For a sale,
 * preparePos has to run before Accept, which takes the total and the document number from it.
 */
#include "LayBuyFrm.h"
#include "core/ui/Named.h"

#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/ui/DBGrid.h"
#include "core/ui/FieldLink.h"
#include "core/ui/FocusMoves.h"
#include "pos/Devices.h"
#include "pos/DocumentCodes.h"
#include "pos/Documents.h"
#include "pos/LayBuys.h"
#include "pos/print/PosPrinting.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The mode is compared with these by exact text. FormShow branches on kPos, while closing, sorting
// and saving test for kMain.
const QString kPos = QStringLiteral("POS");
const QString kMain = QStringLiteral("MAIN");

// Builds a grid that selects whole rows and opens no cell editor, so a document changes through
// the bound edit boxes and not through the list.
DBGrid *readOnlyGrid(DataSource *source, const QList<GridColumn> &columns, QWidget *parent, const QString &name)
{
    auto *g = named(new DBGrid(source, columns, parent), name);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    return g;
}

} // namespace

// The data module, prompt and printer are kept as references and must outlive the window. The
// constructor builds controls but loads no data; that waits for the first show event.
TLayBuyForm::TLayBuyForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const QString &mode, QWidget *parent)
    : QDialog(parent), LayBuyMode(mode), m_dm(dm), m_prompt(prompt), m_printer(printer)
{
    setObjectName(QStringLiteral("LayBuyForm"));
    setWindowTitle(QStringLiteral("Lay Buy"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    buildControls();
    resize(900, 640);
}

TLayBuyForm::~TLayBuyForm() = default;

// --- building the window -------------------------------------------------------------

void TLayBuyForm::buildControls()
{
    // The pages come first because the connections at the end of this method use their tabs and
    // combo boxes, which the buildPage methods create.
    auto *root = new QVBoxLayout(this);
    PageControl1 = named(new QTabWidget(this), QStringLiteral("PageControl1"));
    TabSheet1 = buildPage1();
    TabSheet2 = buildPage2();
    TabSheet3 = buildPage3();
    TabSheet4 = buildPage4();
    PageControl1->addTab(TabSheet1, QStringLiteral("Lay Buy details"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Items / Age"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Transactions / Payments"));
    PageControl1->addTab(TabSheet4, QStringLiteral("Initial Lay Buy Setup"));
    root->addWidget(PageControl1);
    auto *close = NamedButton(this, QStringLiteral("CloseButton"), QStringLiteral("Close"));
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    root->addLayout(bottom);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // Covers a click on the tab as well as the Next button, which is why goToPage leaves the
    // refresh of page 3 to this handler.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == TabSheet3)
            RefreshLayBuy();
    });
    // Moving in the list (click, keys, wheel, a search) shows that lay-buy's payments.
    connect(&m_dm.InvoiceTable, &Dataset::currentChanged, this, [this] {
        // m_refreshing filters out moves made by the form's own reloads and searches. m_shown
        // stays false until FormShow has returned, so moves during the first load are ignored too.
        if (!m_refreshing && m_shown)
            RefreshLayBuy();
    });
    // A payment type counts as chosen once the cashier moves on from its box (a
    // message box opening over it is no moving on).
    auto *focus = new FocusMoves(this);
    // One flag serves both boxes: page 3 uses JvComboBox1 for payments and page 4 uses JvComboBox2
    // for the deposit.
    for (QComboBox *c : {JvComboBox1, JvComboBox2})
        focus->watch(c);
    // Leaving a box without picking anything also sets the flag, so the payment and accept
    // handlers test the combo index as well. RefreshLayBuy clears the flag again.
    connect(focus, &FocusMoves::left, this, [this] { PaymentTypeChosen = true; });
}

QWidget *TLayBuyForm::buildPage1()
{
    auto *page = named(new QWidget, QStringLiteral("TabSheet1"));
    auto *layout = new QVBoxLayout(page);

    auto *searchBox = named(new QGroupBox(QStringLiteral("Search Lay Buy Accounts"), page), QStringLiteral("SearchPanel"));
    auto *searchRow = new QHBoxLayout(searchBox);
    Edit3 = named(new QLineEdit(searchBox), QStringLiteral("Edit3"));
    SearchInvNoButton = NamedButton(searchBox, QStringLiteral("SearchInvNoButton"), QStringLiteral("Search Inv No"));
    SearchNameButton = NamedButton(searchBox, QStringLiteral("SearchNameButton"), QStringLiteral("Search Name"));
    SearchRefButton = NamedButton(searchBox, QStringLiteral("SearchRefButton"), QStringLiteral("Search Ref"));
    searchRow->addWidget(Edit3, 1);
    searchRow->addWidget(SearchInvNoButton);
    searchRow->addWidget(SearchNameButton);
    searchRow->addWidget(SearchRefButton);
    layout->addWidget(searchBox);
    connect(SearchInvNoButton, &QPushButton::clicked, this, &TLayBuyForm::SearchInvNoClick);
    connect(SearchNameButton, &QPushButton::clicked, this, &TLayBuyForm::SearchNameClick);
    connect(SearchRefButton, &QPushButton::clicked, this, &TLayBuyForm::SearchRefClick);

    JvDBGrid2 = readOnlyGrid(&m_dm.InvoiceSource,
                             {{QStringLiteral("InvNo"), QStringLiteral("Inv No"), 60, true},
                              {QStringLiteral("ClientName"), QStringLiteral("Name"), 160, true},
                              {QStringLiteral("ClientVatNo"), QStringLiteral("Ref"), 110, true},
                              {QStringLiteral("InvDate"), QStringLiteral("Inv Date"), 80, true, QStringLiteral("0000/00/00")},
                              {QStringLiteral("InvBy"), QStringLiteral("Inv By"), 90, true},
                              {QStringLiteral("InvTotal"), QStringLiteral("Inv Total"), 80, true, QStringLiteral("0.00")},
                              {QStringLiteral("InvClose"), QStringLiteral("Inv Close"), 70, true},
                              {QStringLiteral("ShiftSet"), QStringLiteral("End of Shifted"), 100, true}},
                             page, QStringLiteral("JvDBGrid2"));
    layout->addWidget(JvDBGrid2, 1);
    connect(JvDBGrid2, &DBGrid::titleClicked, this, &TLayBuyForm::JvDBGrid2TitleClick);
    // The grid reports a refused edit by signal; it goes to the same prompt the rest of the form
    // uses for errors.
    connect(JvDBGrid2, &DBGrid::editRefused, this, [this](const QString &m) { m_prompt.error(m); });

    DetailPanel = named(new QGroupBox(QStringLiteral("Lay Buy Detail"), page), QStringLiteral("DetailPanel"));
    auto *grid = new QGridLayout(DetailPanel);
    // Ties an edit box to a field of the current invoice and records the link in m_detailLinks,
    // the list setDetailEditable walks. A box added without this helper would not follow the Edit
    // and Save buttons.
    const auto bound = [this](QWidget *parent, const QString &name, const QString &field) {
        auto *e = named(new QLineEdit(parent), name);
        m_detailLinks << new FieldLink(e, &m_dm.InvoiceSource, field);
        return e;
    };
    LayBuyNoEdit = bound(DetailPanel, QStringLiteral("LayBuyNoEdit"), QStringLiteral("InvNo"));
    DBEdit1 = bound(DetailPanel, QStringLiteral("DBEdit1"), QStringLiteral("ClientName"));
    DBEdit2 = bound(DetailPanel, QStringLiteral("DBEdit2"), QStringLiteral("ClientVatNo"));
    DBEdit3 = bound(DetailPanel, QStringLiteral("DBEdit3"), QStringLiteral("ClientAdr1"));
    DBEdit4 = bound(DetailPanel, QStringLiteral("DBEdit4"), QStringLiteral("ClientAdr2"));
    DBEdit5 = bound(DetailPanel, QStringLiteral("DBEdit5"), QStringLiteral("ClientAdr3"));
    DBEdit6 = bound(DetailPanel, QStringLiteral("DBEdit6"), QStringLiteral("ClientPCode"));
    DBEdit7 = bound(DetailPanel, QStringLiteral("DBEdit7"), QStringLiteral("ClientTelW"));
    DBEdit8 = bound(DetailPanel, QStringLiteral("DBEdit8"), QStringLiteral("ClientTelC"));
    DBEdit9 = bound(DetailPanel, QStringLiteral("DBEdit9"), QStringLiteral("ClientEMail"));
    DBEdit10 = bound(DetailPanel, QStringLiteral("DBEdit10"), QStringLiteral("RefNo"));
    DBEdit11 = bound(DetailPanel, QStringLiteral("DBEdit11"), QStringLiteral("InvBy"));
    DateTimePicker1 = DatePicker(DetailPanel, QStringLiteral("DateTimePicker1"));
    const QList<QPair<QString, QWidget *>> rows = {
        {QStringLiteral("Lay Buy No:"), LayBuyNoEdit}, {QStringLiteral("Name:"), DBEdit1},
        {QStringLiteral("Ref:"), DBEdit2},             {QStringLiteral("Id:"), DBEdit10},
        {QStringLiteral("Address:"), DBEdit3},         {QString(), DBEdit4},
        {QString(), DBEdit5},                          {QStringLiteral("Postal Code:"), DBEdit6},
        {QStringLiteral("Tel W:"), DBEdit7},           {QStringLiteral("Tel C:"), DBEdit8},
        {QStringLiteral("E Mail:"), DBEdit9},          {QStringLiteral("Inv By:"), DBEdit11},
        {QStringLiteral("Inv Date:"), DateTimePicker1},
    };
    // Fills seven rows, then starts a second pair of columns. Entry 8 (Tel W) gives 8 % 7 = row 1
    // and (8 / 7) * 2 = column 2 for its label, with the edit box in column 3.
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(new QLabel(rows[i].first, DetailPanel), i % 7, (i / 7) * 2);
        grid->addWidget(rows[i].second, i % 7, (i / 7) * 2 + 1);
    }
    layout->addWidget(DetailPanel);
    // dateChanged also fires when the program sets the date; dateEdited tells the two apart by
    // m_settingDate.
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this] { dateEdited(DateTimePicker1); });

    auto *buttons = new QHBoxLayout;
    EditLayBuyButton = NamedButton(page, QStringLiteral("EditLayBuyButton"), QStringLiteral("Edit Lay Buy Inv."));
    SaveLayBuyButton = NamedButton(page, QStringLiteral("SaveLayBuyButton"), QStringLiteral("Save Lay Buy Inv Changes"));
    NextButton1 = NamedButton(page, QStringLiteral("NextButton1"), QStringLiteral("Next"));
    buttons->addWidget(EditLayBuyButton);
    buttons->addWidget(SaveLayBuyButton);
    buttons->addStretch();
    buttons->addWidget(NextButton1);
    layout->addLayout(buttons);
    connect(EditLayBuyButton, &QPushButton::clicked, this, &TLayBuyForm::EditLayBuyClick);
    connect(SaveLayBuyButton, &QPushButton::clicked, this, &TLayBuyForm::SaveLayBuyClick);
    connect(NextButton1, &QPushButton::clicked, this, [this] { goToPage(TabSheet2, true); });
    // The page starts locked. This has to follow the creation of the links and of DateTimePicker1,
    // since setDetailEditable touches them all.
    setDetailEditable(false);
    return page;
}

QWidget *TLayBuyForm::buildPage2()
{
    auto *page = named(new QWidget, QStringLiteral("TabSheet2"));
    auto *layout = new QVBoxLayout(page);
    JvDBGrid1 = readOnlyGrid(&m_dm.InvoiceItemSource,
                             {{QStringLiteral("DBGLineNo"), QStringLiteral("Line No"), 55, true},
                              {QStringLiteral("Description"), QStringLiteral("Description"), 240, true},
                              {QStringLiteral("Qty"), QStringLiteral("Qty"), 60, true},
                              {QStringLiteral("Price"), QStringLiteral("Price"), 80, true},
                              {QStringLiteral("SellingPrice"), QStringLiteral("Full Price"), 80, true},
                              {QStringLiteral("Discount"), QStringLiteral("Discount"), 70, true}},
                             page, QStringLiteral("JvDBGrid1"));
    layout->addWidget(JvDBGrid1, 1);

    auto *ageing = named(new QGroupBox(QStringLiteral("Aging / Premium"), page), QStringLiteral("AgingPanel"));
    auto *form = new QFormLayout(ageing);
    // These links are read-only from the start and stay out of m_detailLinks, so Edit Lay Buy does
    // not unlock the ageing figures.
    const auto shown = [this, ageing, form](const QString &name, const QString &caption, const QString &field) {
        auto *e = named(new QLineEdit(ageing), name);
        auto *link = new FieldLink(e, &m_dm.InvoiceSource, field);
        link->setDisplayFormat(QStringLiteral("0.00"));
        link->setReadOnly(true);
        form->addRow(caption, e);
        return e;
    };
    PremiumEdit = shown(QStringLiteral("PremiumEdit"), QStringLiteral("Premium:"), QStringLiteral("Premium"));
    Days30Edit = shown(QStringLiteral("Days30Edit"), QStringLiteral("30 Days:"), QStringLiteral("Days30"));
    Days60Edit = shown(QStringLiteral("Days60Edit"), QStringLiteral("60 Days:"), QStringLiteral("Days60"));
    Days90Edit = shown(QStringLiteral("Days90Edit"), QStringLiteral("90 Days:"), QStringLiteral("Days90"));
    Days120Edit = shown(QStringLiteral("Days120Edit"), QStringLiteral("120 Days:"), QStringLiteral("Days120"));
    layout->addWidget(ageing);

    auto *buttons = new QHBoxLayout;
    PreviousButton2 = NamedButton(page, QStringLiteral("PreviousButton2"), QStringLiteral("Previous"));
    NextButton2 = NamedButton(page, QStringLiteral("NextButton2"), QStringLiteral("Next"));
    buttons->addWidget(PreviousButton2);
    buttons->addStretch();
    buttons->addWidget(NextButton2);
    layout->addLayout(buttons);
    // Going back passes false, so the page appears without a refresh; going forward asks for one.
    connect(PreviousButton2, &QPushButton::clicked, this, [this] { goToPage(TabSheet1, false); });
    connect(NextButton2, &QPushButton::clicked, this, [this] { goToPage(TabSheet3, true); });
    return page;
}

QWidget *TLayBuyForm::buildPage3()
{
    auto *page = named(new QWidget, QStringLiteral("TabSheet3"));
    auto *layout = new QVBoxLayout(page);

    auto *payments = named(new QGroupBox(QStringLiteral("Payments"), page), QStringLiteral("PaymentsPanel"));
    auto *row = new QHBoxLayout(payments);
    DateTimePicker2 = DatePicker(payments, QStringLiteral("DateTimePicker2"));
    // Although captioned as the premium, this box holds the amount to be paid. RefreshLayBuy
    // proposes the document's Premium in it, and DoPaymentClick reads whatever stands there.
    Edit4 = named(new QLineEdit(payments), QStringLiteral("Edit4"));
    Edit4->setAlignment(Qt::AlignRight);
    JvComboBox1 = named(new QComboBox(payments), QStringLiteral("JvComboBox1"));
    JvComboBox1->addItems(LayBuyPaymentTypes());
    // A combo box selects its first entry when items are added to an empty one. Resetting to -1
    // leaves it blank, so that a missing choice can be detected.
    JvComboBox1->setCurrentIndex(-1);
    DoPaymentButton = NamedButton(payments, QStringLiteral("DoPaymentButton"), QStringLiteral("Do Payment"));
    PrintStatementButton = NamedButton(payments, QStringLiteral("PrintStatementButton"), QStringLiteral("Print Statement"));
    row->addWidget(new QLabel(QStringLiteral("Payment Date:"), payments));
    row->addWidget(DateTimePicker2);
    row->addWidget(new QLabel(QStringLiteral("Premium:"), payments));
    row->addWidget(Edit4);
    row->addWidget(new QLabel(QStringLiteral("Payment type:"), payments));
    row->addWidget(JvComboBox1);
    row->addWidget(DoPaymentButton);
    row->addWidget(PrintStatementButton);
    layout->addWidget(payments);
    connect(DoPaymentButton, &QPushButton::clicked, this, &TLayBuyForm::DoPaymentClick);
    connect(PrintStatementButton, &QPushButton::clicked, this, &TLayBuyForm::PrintStatementClick);

    // The rows come from the query RefreshLayBuy runs for the current document; the grid is empty
    // while that query is closed.
    JvDBGrid3 = readOnlyGrid(&m_dm.TransSource,
                             {{QStringLiteral("Nr"), QStringLiteral("Nr"), 55, true},
                              {QStringLiteral("Description"), QStringLiteral("Description"), 120, true},
                              {QStringLiteral("Ammount"), QStringLiteral("Amount"), 80, true, QStringLiteral("0.00")},
                              {QStringLiteral("Date"), QStringLiteral("Date"), 80, true, QStringLiteral("0000/00/00")},
                              {QStringLiteral("PaymentType"), QStringLiteral("PaymentType"), 90, true},
                              {QStringLiteral("PaymentBy"), QStringLiteral("PaymentBy"), 90, true},
                              {QStringLiteral("ShiftSet"), QStringLiteral("End of shifted"), 90, true}},
                             page, QStringLiteral("JvDBGrid3"));
    layout->addWidget(JvDBGrid3, 1);

    auto *totals = new QHBoxLayout;
    // Adds a caption and a bold value label to the totals row and returns the value label, whose
    // text RefreshLayBuy sets.
    const auto amount = [page, totals](const QString &caption, const QString &name) {
        totals->addWidget(new QLabel(caption, page));
        auto *l = named(new QLabel(page), name);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        totals->addWidget(l);
        totals->addSpacing(20);
        return l;
    };
    LayBuyTotalLabel = amount(QStringLiteral("Lay Buy Total: R"), QStringLiteral("LayBuyTotalLabel"));
    PayedLabel = amount(QStringLiteral("Payed: R"), QStringLiteral("PayedLabel"));
    OwingLabel = amount(QStringLiteral("Owing: R"), QStringLiteral("OwingLabel"));
    totals->addStretch();
    PreviousButton3 = NamedButton(page, QStringLiteral("PreviousButton3"), QStringLiteral("Previous"));
    totals->addWidget(PreviousButton3);
    layout->addLayout(totals);
    connect(PreviousButton3, &QPushButton::clicked, this, [this] { goToPage(TabSheet2, false); });
    return page;
}

QWidget *TLayBuyForm::buildPage4()
{
    auto *page = named(new QWidget, QStringLiteral("TabSheet4"));
    auto *layout = new QHBoxLayout(page);

    auto *setup = named(new QGroupBox(QStringLiteral("Initial Lay Buy Setup"), page), QStringLiteral("SetupPanel"));
    auto *form = new QFormLayout(setup);
    TotalLabel = named(new QLabel(setup), QStringLiteral("TotalLabel"));
    Edit2 = named(new QLineEdit(setup), QStringLiteral("Edit2"));
    Edit1 = named(new QLineEdit(setup), QStringLiteral("Edit1"));
    JvComboBox2 = named(new QComboBox(setup), QStringLiteral("JvComboBox2"));
    JvComboBox2->addItems(LayBuyPaymentTypes());
    // Blank for the same reason as on page 3: AcceptClick refuses an index below 0.
    JvComboBox2->setCurrentIndex(-1);
    PremiumLabel = named(new QLabel(setup), QStringLiteral("PremiumLabel"));
    CalculatePremiumButton = NamedButton(setup, QStringLiteral("CalculatePremiumButton"), QStringLiteral("Calculate Premium"));
    AcceptButton = NamedButton(setup, QStringLiteral("AcceptButton"), QStringLiteral("Accept"));
    form->addRow(QStringLiteral("Lay Buy Inv Total: R"), TotalLabel);
    form->addRow(QStringLiteral("Term (Months):"), Edit2);
    form->addRow(QStringLiteral("Deposit:"), Edit1);
    form->addRow(QStringLiteral("Payment type:"), JvComboBox2);
    form->addRow(QStringLiteral("Premium:"), PremiumLabel);
    form->addRow(CalculatePremiumButton, AcceptButton);
    layout->addWidget(setup);
    connect(CalculatePremiumButton, &QPushButton::clicked, this, &TLayBuyForm::CalculatePremiumClick);
    connect(AcceptButton, &QPushButton::clicked, this, &TLayBuyForm::AcceptClick);

    DetailPanel2 = named(new QGroupBox(QStringLiteral("Lay Buy Detail"), page), QStringLiteral("DetailPanel2"));
    auto *details = new QFormLayout(DetailPanel2);
    // Binds to the same InvoiceSource fields as page 1 but does not record the links, so these
    // boxes are not locked by setDetailEditable. Customer details can be typed here without
    // pressing Edit, and AcceptClick posts them.
    const auto bound = [this, details](const QString &name, const QString &caption, const QString &field) {
        auto *e = named(new QLineEdit(DetailPanel2), name);
        new FieldLink(e, &m_dm.InvoiceSource, field);
        details->addRow(caption, e);
        return e;
    };
    DBEdit12 = bound(QStringLiteral("DBEdit12"), QStringLiteral("Name:"), QStringLiteral("ClientName"));
    DBEdit13 = bound(QStringLiteral("DBEdit13"), QStringLiteral("Ref:"), QStringLiteral("ClientVatNo"));
    DBEdit21 = bound(QStringLiteral("DBEdit21"), QStringLiteral("Id:"), QStringLiteral("RefNo"));
    DBEdit14 = bound(QStringLiteral("DBEdit14"), QStringLiteral("Address:"), QStringLiteral("ClientAdr1"));
    DBEdit15 = bound(QStringLiteral("DBEdit15"), QString(), QStringLiteral("ClientAdr2"));
    DBEdit16 = bound(QStringLiteral("DBEdit16"), QString(), QStringLiteral("ClientAdr3"));
    DBEdit17 = bound(QStringLiteral("DBEdit17"), QStringLiteral("Postal Code:"), QStringLiteral("ClientPCode"));
    DBEdit18 = bound(QStringLiteral("DBEdit18"), QStringLiteral("Tel W:"), QStringLiteral("ClientTelW"));
    DBEdit19 = bound(QStringLiteral("DBEdit19"), QStringLiteral("Tel C:"), QStringLiteral("ClientTelC"));
    DBEdit20 = bound(QStringLiteral("DBEdit20"), QStringLiteral("E Mail:"), QStringLiteral("ClientEMail"));
    DateTimePicker3 = DatePicker(DetailPanel2, QStringLiteral("DateTimePicker3"));
    details->addRow(QStringLiteral("Inv Date:"), DateTimePicker3);
    layout->addWidget(DetailPanel2, 1);
    // Shares the handler with page 1's picker; the picker is passed along so that the date is read
    // from the one that changed.
    connect(DateTimePicker3, &QDateEdit::dateChanged, this, [this] { dateEdited(DateTimePicker3); });
    return page;
}

// --- opening and closing -----------------------------------------------------------------

void TLayBuyForm::preparePos(Money saleTotal)
{
    // Kept as the base for the premium and as the upper limit of the deposit until the lay-buy is
    // accepted.
    SaleTotal = saleTotal;
    TotalLabel->setText(saleTotal.toString()); // its caption ends in the currency symbol already
    PremiumLabel->clear();
    // Remembers which sale was handed over, so the intended document must be current at this call.
    // AcceptClick uses the number to find it again if the cursor has moved.
    if (hasDocument())
        m_posDocument = m_dm.InvoiceTable.integer(QStringLiteral("Nr"));
    const IniFile &settings = m_dm.settings();
    // A refused setting is reported and its box is left as it was; the cashier can still type a
    // term by hand.
    if (const Refusable<int> term = LayBuyTermSetting(settings))
        Edit2->setText(QString::number(*term));
    else
        m_prompt.tell(term.refusal());
    // The setting is a percentage, and ProposedDeposit turns it into an amount for this sale
    // total. It is only a proposal: AcceptClick parses whatever the box holds in the end.
    if (const Refusable<double> deposit = LayBuyDepositPercent(settings))
        Edit1->setText(PlainNumberText(ProposedDeposit(*deposit, saleTotal)));
    else
        m_prompt.tell(deposit.refusal());
}

void TLayBuyForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can receive more than one show event, for example when restored after being
    // minimised. Without the flag the list would be reloaded and the page switched again. It is
    // set after FormShow so that the list handler stays quiet during the load.
    if (!m_shown) {
        FormShow();
        m_shown = true;
    }
}

void TLayBuyForm::FormShow()
{
    // The setup page is offered in POS mode only, because there is a sale to convert only there.
    const bool pos = LayBuyMode == kPos;
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet4), pos);
    if (!pos) {
        PageControl1->setCurrentWidget(TabSheet1);
        LayBuySort = QStringLiteral("InvNo");
        // LoadLayBuyList suppresses the change signal while it works, so the payments and totals
        // need the explicit refresh that follows. The sort field must be set before the query is
        // built.
        LoadLayBuyList();
        RefreshLayBuy();
        return;
    }
    RefreshLayBuy();
    // A document that is not yet a lay-buy opens on the setup page; one that already is keeps the
    // current page. DateTimePicker3 is filled here because RefreshLayBuy sets only page 1's
    // picker.
    if (state() != DocState::LaybO) {
        PaymentTypeChosen = false;
        PageControl1->setCurrentWidget(TabSheet4);
        showDocumentDate(DateTimePicker3);
        DateTimePicker2->setDate(QDate::currentDate());
    }
}

void TLayBuyForm::done(int result)
{
    // Accept, reject and the window's close button all end up here. In MAIN mode a pending edit is
    // saved, or cancelled if saving fails, and the window closes either way. In other modes the
    // datasets stay open, as the sale screen goes on using them.
    if (LayBuyMode == kMain) {
        if (!saveIfEditing() && m_dm.InvoiceTable.isActive())
            m_dm.InvoiceTable.cancel();
        // Closing the tables can signal a change of record; the guard keeps RefreshLayBuy from
        // querying half-closed datasets.
        m_refreshing = true;
        m_dm.TransQuery.close();
        m_dm.InvoiceItemTable.close();
        m_dm.InvoiceTable.close();
        // Replaces the list query set by LoadLayBuyList, so the next user of the table does not
        // inherit its filter and order. The table is closed first and left closed.
        m_dm.InvoiceTable.setSql(QStringLiteral("select * from invoice_db"));
        m_refreshing = false;
    }
    QDialog::done(result);
}

// --- the list and the refresh ---------------------------------------------------------------

bool TLayBuyForm::hasDocument() const
{
    // The active test comes first so that a closed table is not asked for its record count.
    return m_dm.InvoiceTable.isActive() && !m_dm.InvoiceTable.isEmpty();
}

QString TLayBuyForm::state() const
{
    // Without a document the result is an empty string, which lets callers compare it with a state
    // directly.
    return hasDocument() ? m_dm.InvoiceTable.text(QStringLiteral("InvClose")) : QString();
}

void TLayBuyForm::LoadLayBuyList()
{
    Dataset &inv = m_dm.InvoiceTable;
    // Reopening the query loses the cursor position, so the record's Nr is kept and looked up
    // again. With no document the variant stays invalid and the lookup is skipped.
    const QVariant current = hasDocument() ? inv.value(QStringLiteral("Nr")) : QVariant();
    m_refreshing = true;
    RunOrShowError(m_prompt, [&] {
        const LayBuyListQuery q = BuildLayBuyList(LayBuySort);
        // The item table is closed before the invoice table and reopened after the cursor is back
        // in place, so it does not follow the intermediate positions.
        m_dm.InvoiceItemTable.close();
        inv.close();
        inv.setSql(q.sql, q.values);
        inv.open();
        if (current.isValid())
            inv.locate(QStringLiteral("Nr"), current);
        m_dm.InvoiceItemTable.open();
    });
    // Cleared outside the guarded block, so a load that ended in an error message does not leave
    // later refreshes blocked.
    m_refreshing = false;
}

void TLayBuyForm::RefreshLayBuy()
{
    // Loading and filling controls below can lead back here through signals; the nested call
    // returns at once.
    if (m_refreshing)
        return;
    m_refreshing = true;
    Dataset &inv = m_dm.InvoiceTable;
    Dataset &trans = m_dm.TransQuery;
    // With no document both paid and total stay zero, so owing is zero too and a previous
    // document's figures do not linger.
    LayBuyPaid = Money();
    Money total;
    RunOrShowError(m_prompt, [&] {
        trans.close();
        if (hasDocument()) {
            // Payments are matched by invoice number together with branch number, not by the Nr
            // that identifies the document elsewhere in this form.
            const LayBuyListQuery q = BuildLayBuyPayments(inv.integer(QStringLiteral("InvNo")), inv.integer(QStringLiteral("BranchNo")));
            trans.setSql(q.sql, q.values);
            trans.open();
            const int amount = trans.fieldIndex(QStringLiteral("Ammount"));
            // Sums the rows by index. Payments of 200.00 and 150.00 give 350.00 paid; on a total
            // of 1000.00 that leaves 650.00 owing.
            for (int r = 0; r < trans.recordCount(); ++r)
                LayBuyPaid += Money::fromVariant(trans.value(r, amount));
            total = inv.money(QStringLiteral("InvTotal"));
            Edit4->setText(inv.money(QStringLiteral("Premium")).toString());
        } else {
            Edit4->clear();
        }
    });
    // DoPaymentClick uses this figure as its limit, so anything that changes the payments or the
    // invoice total has to be followed by a refresh.
    LayBuyOwing = total - LayBuyPaid;
    LayBuyTotalLabel->setText(total.toString());
    PayedLabel->setText(LayBuyPaid.toString());
    OwingLabel->setText(LayBuyOwing.toString());
    showDocumentDate(DateTimePicker1);
    // Every completed refresh returns the form to a neutral state: the payment type must be chosen
    // again, the payment date is today and the details are locked.
    PaymentTypeChosen = false;
    DateTimePicker2->setDate(QDate::currentDate());
    setDetailEditable(false);
    m_refreshing = false;
}

void TLayBuyForm::JvDBGrid2TitleClick(int column)
{
    // On the sale screen's behalf the list is the sale screen's own, which must keep the sale being converted.
    if (LayBuyMode != kMain)
        return;
    // An empty answer means that the clicked column brings no new sort, and the list is left
    // alone.
    const QString sort = NextLayBuySort(LayBuySort, JvDBGrid2->fieldOfColumn(column));
    if (sort.isEmpty())
        return;
    // Reloading closes the invoice table, so a pending edit has to be posted first. If that fails,
    // the old order stays.
    if (!saveIfEditing())
        return;
    LayBuySort = sort;
    LoadLayBuyList();
    RefreshLayBuy();
}

void TLayBuyForm::search(LayBuySearch by)
{
    // The search moves the cursor, which would trigger a refresh through the change signal. It is
    // held back and done once afterwards, whether or not a match was found.
    m_refreshing = true;
    RunOrShowError(m_prompt, [&] { FindLayBuy(m_dm.InvoiceTable, by, Edit3->text()); });
    m_refreshing = false;
    RefreshLayBuy();
}

void TLayBuyForm::SearchInvNoClick()
{
    search(LayBuySearch::InvNo);
}

void TLayBuyForm::SearchNameClick()
{
    search(LayBuySearch::Name);
}

void TLayBuyForm::SearchRefClick()
{
    search(LayBuySearch::Ref);
}

// --- editing the details --------------------------------------------------------------------

void TLayBuyForm::setDetailEditable(bool on)
{
    for (FieldLink *link : m_detailLinks) {
        // The invoice number and the name of who made the invoice stay read-only even in edit
        // mode. With on set to true, ClientName becomes editable while InvNo does not.
        const bool always = link->field() == QLatin1String("InvNo") || link->field() == QLatin1String("InvBy");
        link->setReadOnly(!on || always);
    }
    DateTimePicker1->setEnabled(on);
}

void TLayBuyForm::EditLayBuyClick()
{
    // Only unlocks the boxes; the dataset enters its Edit state through later changes, which is
    // the state saveIfEditing looks at.
    setDetailEditable(true);
    DBEdit1->setFocus();
}

void TLayBuyForm::SaveLayBuyClick()
{
    // The boxes are locked even when nothing was changed and the method returns below without
    // writing.
    setDetailEditable(false);
    const QString s = m_dm.InvoiceState();
    if (s != QLatin1String("Edit") && s != QLatin1String("Insert"))
        return;
    if (!saveIfEditing())
        return;
    // MAIN mode rebuilds the list, since an edited field can move the record in the sort order.
    // Otherwise the table is requeried in place, which keeps the sale screen's own query.
    if (LayBuyMode == kMain)
        LoadLayBuyList();
    else
        reloadInvoice();
}

bool TLayBuyForm::saveIfEditing()
{
    // True means that nothing is left pending, either because there was no edit or because it was
    // posted. On false callers must stop, as the edit did not reach the database.
    const QString s = m_dm.InvoiceState();
    if (s != QLatin1String("Edit") && s != QLatin1String("Insert"))
        return true;
    // The stored document decides: one closed or gone at another workstation is read again.
    return RunWriteOrReread(m_prompt, [&] { m_dm.InvoiceTable.post(); }, [this] {
        // The local edit is dropped before the document is read again, and the refresh comes last
        // so that totals and payments are derived from the stored values.
        m_dm.InvoiceTable.cancel();
        reloadInvoice();
        RefreshLayBuy();
    });
}

void TLayBuyForm::goToPage(QWidget *page, bool forward)
{
    // If the save fails the current page stays in view, next to the data that could not be stored.
    if (!saveIfEditing())
        return;
    // Read before the switch, because afterwards the comparison would be true in any case.
    const bool alreadyThere = PageControl1->currentWidget() == page;
    PageControl1->setCurrentWidget(page);
    if (forward && !alreadyThere && page != TabSheet3)
        RefreshLayBuy(); // entering page 3 refreshes by itself
}

void TLayBuyForm::showDocumentDate(QDateEdit *picker)
{
    // A stored code of 0 stands for no date. The picker then keeps what it showed, as it does for
    // a code that gives no valid date.
    const qlonglong code = hasDocument() ? m_dm.InvoiceTable.integer(QStringLiteral("InvDate")) : 0;
    const QDate date = code != 0 ? CodeToDate(code) : QDate();
    if (!date.isValid())
        return;
    // Without this flag, merely showing the stored date would run dateEdited and write it back to
    // the invoice, putting it into an edit.
    m_settingDate = true;
    picker->setDate(date);
    m_settingDate = false;
}

void TLayBuyForm::dateEdited(QDateEdit *picker)
{
    // Ignores dates set by showDocumentDate, and leaves the invoice alone when there is none or
    // its data source is switched off.
    if (m_settingDate || !hasDocument() || !m_dm.InvoiceSource.isEnabled())
        return;
    RunOrShowError(m_prompt, [&] { ApplyPickedDate(m_dm.InvoiceTable, picker->date()); });
}

void TLayBuyForm::reloadInvoice()
{
    // Rereads the invoice without touching payments, totals or locks; callers that need those up
    // to date call RefreshLayBuy afterwards.
    m_refreshing = true;
    RunOrShowError(m_prompt, [&] { m_dm.InvoiceTable.requery(); }); // stays on the same document
    m_refreshing = false;
}

Refusable<Money> TLayBuyForm::readAmount(QLineEdit *edit)
{
    // A refusal is reported here and the focus returns to the box, so callers only test the result
    // and leave.
    Refusable<Money> m = ParseLayBuyAmount(edit->text());
    if (!m) {
        m_prompt.tell(m.refusal());
        edit->setFocus();
    }
    return m;
}

Refusable<int> TLayBuyForm::readTerm()
{
    // Works like readAmount, for the term in months.
    Refusable<int> term = ParseLayBuyTerm(Edit2->text());
    if (!term) {
        m_prompt.tell(term.refusal());
        Edit2->setFocus();
    }
    return term;
}

// --- accepting ---------------------------------------------------------------------------

void TLayBuyForm::CalculatePremiumClick()
{
    const Refusable<Money> deposit = readAmount(Edit1);
    if (!deposit)
        return;
    const Refusable<int> term = readTerm();
    if (!term)
        return;
    // Display only: AcceptClick parses the deposit and term again and does not use this text, so
    // pressing Calculate first is not required.
    PremiumLabel->setText(CurrencyText(LayBuyPremium(SaleTotal, *deposit, *term)));
}

void TLayBuyForm::AcceptClick()
{
    // Both tests are needed: the flag shows that the cashier has left a payment box, the index
    // that something was picked in this one.
    if (!PaymentTypeChosen || JvComboBox2->currentIndex() < 0) {
        m_prompt.tell(QStringLiteral("Choose Payment Type first!"));
        return;
    }
    if (!m_prompt.ask(QStringLiteral("Are all the client detail filled out!")))
        return;
    // The sale handed over is the one converted, wherever the list was moved meanwhile.
    if (m_posDocument != 0 && (!hasDocument() || m_dm.InvoiceTable.integer(QStringLiteral("Nr")) != m_posDocument)) {
        // The lookup must not trigger a refresh, which would clear PaymentTypeChosen and lock the
        // details halfway through accepting.
        m_refreshing = true;
        RunOrShowError(m_prompt, [&] { m_dm.InvoiceTable.locate(QStringLiteral("Nr"), m_posDocument); });
        m_refreshing = false;
    }
    // The document from preparePos takes precedence; the current record is used only when none was
    // remembered. Zero means there is nothing to convert.
    const qlonglong nr = m_posDocument != 0 ? m_posDocument : (hasDocument() ? m_dm.InvoiceTable.integer(QStringLiteral("Nr")) : 0);
    if (nr == 0 || state() == DocState::LaybO)
        return;
    const Refusable<int> term = readTerm();
    if (!term)
        return;
    const Refusable<Money> deposit = readAmount(Edit1);
    if (!deposit)
        return;
    // A deposit equal to the total is allowed. With a sale of 500.00, 500.00 passes and 500.01 is
    // stopped.
    if (*deposit > SaleTotal) {
        m_prompt.tell(kLayBuyTooMuch);
        Edit1->setFocus();
        return;
    }
    if (!saveIfEditing()) // the customer's details and the date typed here
        return;
    // Filled inside the guarded call, so it may be read only after the test of ran; after an error
    // it is still empty.
    std::optional<Refusable<LayBuyAccepted>> r;
    const bool ran = RunOrShowError(m_prompt, [&] {
        r = AcceptLayBuy(m_dm.database(), nr,
                         {*deposit, *term, JvComboBox2->currentText(), m_dm.LoginUserName});
    });
    if (!ran)
        return;
    // Done before the outcome is examined, so that a refusal also leaves the stored document on
    // screen.
    reloadInvoice(); // as the server has it now
    if (!*r) {
        m_prompt.tell(r->refusal()); // closed or paid up meanwhile
        return;
    }
    if (!(*r)->made)
        return; // a lay-buy already (made on another till meanwhile)
    // The lay-buy stands; only the drawer or the printout is lost.
    SaleTotal = (*r)->total; // the lines as stored when it was made
    // Printing runs after the lay-buy has been stored, and its result is ignored on purpose: an
    // error is shown, yet the window still closes as accepted.
    RunOrShowError(m_prompt, [&] { PrintAcceptedLayBuy(m_dm, nr, SaleTotal, m_printer); });
    accept();
}

// --- payments ----------------------------------------------------------------------------

void TLayBuyForm::DoPaymentClick()
{
    if (!hasDocument())
        return;
    const Refusable<Money> amount = readAmount(Edit4);
    if (!amount)
        return;
    // Checked against the balance of the last refresh, and paying exactly that is allowed. With
    // 650.00 owing, 650.00 passes and 650.01 does not.
    if (*amount > LayBuyOwing) {
        m_prompt.tell(kLayBuyTooMuch);
        return;
    }
    if (!PaymentTypeChosen || JvComboBox1->currentIndex() < 0) {
        m_prompt.tell(QStringLiteral("Choose Payment type first!"));
        return;
    }
    if (!saveIfEditing())
        return;
    // Read after saveIfEditing, because a failed save can reread the invoice, and the payment must
    // go to the document that is current now.
    const qlonglong nr = m_dm.InvoiceTable.integer(QStringLiteral("Nr"));
    std::optional<Refusable<LayBuyPayment>> r;
    const bool ran = RunOrShowError(m_prompt, [&] {
        r = TakeLayBuyPayment(m_dm.database(), nr, *amount, JvComboBox1->currentText(), m_dm.LoginUserName,
                              DateToCode(DateTimePicker2->date()));
    });
    if (!ran)
        return;
    // The invoice is requeried first because RefreshLayBuy takes the total and the proposed amount
    // from it. Both run before the refusal is reported, so the cashier sees the new balance along
    // with the message.
    reloadInvoice();
    RefreshLayBuy();
    if (!*r) {
        m_prompt.tell(r->refusal()); // another workstation took a payment meanwhile, or it is no lay-buy
        return;
    }
    // The drawer opens only once a payment has been recorded. A drawer error is shown but does not
    // undo the payment.
    RunOrShowError(m_prompt, [&] { KickDrawer(m_dm.settings()); });
}

void TLayBuyForm::PrintStatementClick()
{
    // Pending changes are posted first because the statement is requested by document number; if
    // the save fails nothing is printed.
    if (!hasDocument() || !saveIfEditing())
        return;
    RunOrShowError(m_prompt, [&] {
        PrintLayBuyStatement(m_dm, m_dm.InvoiceTable.integer(QStringLiteral("Nr")), m_printer);
    });
}
