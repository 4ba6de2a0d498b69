/*
 * Runs the sale screen on datasets shared through the data module: the document list, the lines of
 * the current document and the stock rows. FormShow opens them and sets shared switches, and done
 * closes them and puts the switches back. In between, a typical action catches up with the server
 * after a reconnect, saves the pending header, does its work and refreshes labels and totals. Line
 * editing, tendering, browsing and supervisor functions are handed to helper objects that work on
 * this form.
 */
#include "InvoiceFrm.h"

#include "PriceChooseFrm.h"
#include "SaleBrowser.h"
#include "SaleLinesGrid.h"
#include "SaleSupervisor.h"
#include "SaleTenderPanel.h"
#include "StockSearchFrm.h"

#include "core/DataFrm2.h"
#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ErrorLog.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/Rights.h"
#include "core/TextUtils.h"
#include "core/ui/DBGrid.h"
#include "core/ui/FocusMoves.h"
#include "pos/DocumentCodes.h"
#include "pos/Documents.h"
#include "pos/print/PosPrinting.h"

#include <QAction>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Other state texts, an empty one included, count as nothing left to save.
bool pending(const QString &state)
{
    return state == QLatin1String("Edit") || state == QLatin1String("Insert");
}

} // namespace

SaleOutputs PosSaleOutputs(const TDataForm2 &dm, PrintTarget &target)
{
    SaleOutputs o;
    // The callbacks hold references to the data module and the printer, so both must outlive the
    // form that stores them.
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
    m_lines = new SaleLinesGrid(*this);
    m_tenders = new SaleTenderPanel(*this);
    m_browser = new SaleBrowser(*this);
    m_supervisor = new SaleSupervisor(*this);
    // The controls come before watchFocus, which hands their pointers to FocusMoves.
    buildControls();
    buildMenus();
    watchFocus();
    resize(1024, 740);
}

TInvoiceForm::~TInvoiceForm() = default;

SaleTendering &TInvoiceForm::tendering() const
{
    return m_tenders->tendering;
}

void TInvoiceForm::watchFocus()
{
    m_focus = new FocusMoves(this);
    for (QWidget *w : {static_cast<QWidget *>(Edit1), static_cast<QWidget *>(DBEdit10), static_cast<QWidget *>(DBEdit11),
                       static_cast<QWidget *>(JvDBGrid1), static_cast<QWidget *>(CashEdit),
                       static_cast<QWidget *>(CreditCardEdit), static_cast<QWidget *>(ChequesEdit),
                       static_cast<QWidget *>(OtherEdit)})
        m_focus->watch(w);
    connect(m_focus, &FocusMoves::entered, this, &TInvoiceForm::controlEntered);
    connect(m_focus, &FocusMoves::left, this, &TInvoiceForm::controlLeft);
}

// Entering Edit1 saves the header, so that a new sale has its key before the first line needs it
// as LinkId. The select-all for DBEdit11 is queued to run after the event that brought the focus,
// which could otherwise drop the selection.
void TInvoiceForm::controlEntered(QWidget *control)
{
    if (control == Edit1)
        SaveHeader();
    else if (control == DBEdit11)
        QMetaObject::invokeMethod(DBEdit11, &QLineEdit::selectAll, Qt::QueuedConnection);
    else if (control == JvDBGrid1)
        m_lines->entered();
    else if (const std::optional<Tender> t = m_tenders->tenderOf(control))
        m_tenders->entered(*t);
}

void TInvoiceForm::controlLeft(QWidget *control)
{
    if (control == DBEdit10)
        SaveHeader();
    else if (control == JvDBGrid1)
        m_lines->left();
    else if (const std::optional<Tender> t = m_tenders->tenderOf(control))
        m_tenders->left(*t);
}

// --- opening and closing --------------------------------------------------------

void TInvoiceForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt sends a show event each time the window is shown again, and a second FormShow would
    // reload the list and reset the tendering in the middle of a sale.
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
    m_lines->setColumnTitles();
    // A closed sale's header and deleting a closed document: rights 5, or the
    // supervisor's override while it lasts on this screen.
    m_dm.setWriteRights([this] {
        // Worked out on each call rather than once, so a supervisor override given or withdrawn
        // later takes effect at once. The callback holds this form, which is why done replaces it.
        const bool lifted = rightsAtLeast(5) || overrideOn();
        return WriteRights{lifted, lifted};
    });
    RunOrShowError(m_prompt, [&] {
        LoadInvoiceList();
        RefreshInvoiceHeader();
        // A document that is not open starts with the data links off, and so does an empty list,
        // whose state is an empty text. Header fields then stay read-only and item entry is
        // refused until NewInvClick switches the links on.
        if (state() != DocState::Open)
            setDataLinks(false);
        else
            RecalcSaleTotals();
        // The workstation's own items, read-only for the life of the window: scans are looked up in these rows.
        m_dm.StockTable.close();
        m_dm.StockTable.setSql(QStringLiteral("select * from stock_db where BranchNo is null"));
        m_dm.StockTable.setReadOnly(true);
        m_dm.StockTable.open();
        // The connection the rows above were read on. catchUpWithServer compares against it to
        // find out whether they may be stale.
        m_generation = ConnectionGeneration(m_dm.database().connectionName());
    });
    setWindowState(windowState() | Qt::WindowMaximized);
    SupervisorOverride = QStringLiteral("False");
    DescDisp->clear();
    tendering().reset();
    OtherLabel->setText(otherDescr());
    if (!m_search) {
        m_search = new TStockSearchForm(m_dm, m_prompt, this);
        m_search->setInsertProduct([this] { InsertProduct(); });
        m_search->setSaleBarcodeText([this] { return Edit1->text(); });
        m_search->setFocusSaleBarcode([this] { Edit1->setFocus(); });
    }
    Button4->setFocus();
    QuoteFlag.clear();
    // Housekeeping of older sales, once the screen is open: it never holds the opening up.
    QTimer::singleShot(0, this, &TInvoiceForm::markUnshiftedSales);
}

// Runs from a timer, so the cashier may already have started a sale. The list is therefore read
// again only in Browse state, where no typed header can be lost.
void TInvoiceForm::markUnshiftedSales()
{
    try {
        // Rows another till holds are skipped (marked at a later opening), never waited for.
        if (MarkUnshiftedSalesEmpty(m_dm.database()) > 0 && m_dm.InvoiceTable.isActive()
            && m_dm.InvoiceTable.state() == Dataset::State::Browse)
            m_dm.InvoiceTable.requery(); // the marks as stored; stays on the same document
    } catch (const MostrelError &e) {
        // Not the cashier's concern: the next opening tries again.
        LogError(QStringLiteral("Marking older sales as not yet through an end-of-shift run"), e.message());
    }
}

// Leaving before QDialog::done keeps the window open. The cell editor is committed first so that a
// value still being typed shows up as a pending line in the test that follows.
void TInvoiceForm::done(int result)
{
    // Esc, the window's close button and "Close" alike: a change not saved yet is
    // given up only when the cashier says so (a cell being typed counts too).
    JvDBGrid1->commitEditor();
    if (pending(m_dm.InvoiceState()) || pending(m_dm.InvoiceItemState())) {
        if (!m_prompt.ask(QStringLiteral("Do you want to exit without saving?")))
            return;
        m_dm.InvoiceTable.cancel();
    }
    // The lines are cancelled apart from the header, since either may be pending without the
    // other.
    if (m_dm.InvoiceItemTable.isActive() && m_dm.InvoiceItemTable.state() != Dataset::State::Browse)
        m_dm.InvoiceItemTable.cancel();
    m_dm.InvoiceItemTable.close();
    m_dm.InvoiceTable.close();
    m_dm.StockTable.close();
    // The data module outlives this window, so what FormShow changed on it is put back: the
    // read-only stock, the write rights whose callback holds this form, and the data links.
    m_dm.StockTable.setReadOnly(false);
    m_dm.setWriteRights({});
    setDataLinks(true);
    delete m_search;
    // Cleared because FormShow creates the search form only when this pointer is null.
    m_search = nullptr;
    QDialog::done(result);
}

void TInvoiceForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && parentWidget())
        parentWidget()->window()->showMinimized(); // minimising the sale minimises the whole program
}

// --- the document ---------------------------------------------------------------

bool TInvoiceForm::hasDocument() const
{
    return m_dm.InvoiceTable.isActive() && !m_dm.InvoiceTable.isEmpty();
}

qlonglong TInvoiceForm::documentNr() const
{
    // 0 stands for no document, and callers test it as false.
    return hasDocument() ? m_dm.InvoiceTable.integer(QStringLiteral("Nr")) : 0;
}

QString TInvoiceForm::state() const
{
    // The empty text of a missing document equals neither Open nor a closed state, so "not open"
    // and "closed" are different questions; see isClosedState.
    return hasDocument() ? m_dm.InvoiceTable.text(QStringLiteral("InvClose")) : QString();
}

bool TInvoiceForm::isClosedState() const
{
    const QString s = state();
    return s == DocState::Close || s == DocState::LaybO || s == DocState::LaybC;
}

bool TInvoiceForm::cashSale() const
{
    // Reads the current row without checking that there is one, so test hasDocument first, as
    // RefreshInvoiceHeader does.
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

QString TInvoiceForm::otherDescr() const
{
    return m_dm.settings().readString(Keys::OtherDescr);
}

// Closing and opening fetches the rows of the document the header now stands on, so call this
// after the header has been placed or read again.
void TInvoiceForm::reopenLines()
{
    m_dm.InvoiceItemTable.close();
    m_dm.InvoiceItemTable.open();
    RefreshInvoiceHeader();
    RecalcSaleTotals();
}

void TInvoiceForm::rereadDocument()
{
    // What was being typed cannot be saved any more: the server's rows are shown.
    JvDBGrid1->cancelEditor();
    if (m_dm.InvoiceItemTable.isActive())
        m_dm.InvoiceItemTable.cancel();
    if (m_dm.InvoiceTable.isActive())
        m_dm.InvoiceTable.cancel();
    RunOrShowError(m_prompt, [&] {
        m_dm.InvoiceTable.requery(); // stays on the same document
        reopenLines();
    });
}

bool TInvoiceForm::catchUpWithServer()
{
    // The early returns leave only the lambda, so the function still gives true when nothing had
    // changed or when a line is being typed. In the second case the old generation is kept and the
    // next action tries again. False means that an error was shown and the caller should stop.
    return RunOrShowError(m_prompt, [&] {
        const QSqlDatabase db = m_dm.database();
        EnsureConnection(db);
        const quint64 now = ConnectionGeneration(db.connectionName());
        if (now == m_generation || !m_dm.InvoiceTable.isActive())
            return;
        // A unit of work cut off with the old connection was rolled back by the
        // server, and other tills went on meanwhile. A header being typed is kept
        // (saved now); a line being typed is left alone and the rows are read at a
        // later action.
        if (pending(m_dm.InvoiceItemState()))
            return;
        if (pending(m_dm.InvoiceState()))
            m_dm.InvoiceTable.post();
        // Taken over only once a pending header has been posted. If that post fails, the old value
        // stays and the next action repeats the whole step.
        m_generation = now;
        if (m_dm.StockTable.isActive())
            m_dm.StockTable.requery();
        m_dm.InvoiceTable.requery(); // stays on the same document
        reopenLines();
    });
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
    // The list is placed on its last row before the lines are opened, so the lines read are those
    // of the document shown.
    m_dm.InvoiceTable.last();
    m_dm.InvoiceItemTable.open();
}

void TInvoiceForm::setHeaderEditable(bool on)
{
    // Even with on set, the fields stay read-only while the data links are off. The date control
    // does not look at the links here; dateEdited does.
    for (QLineEdit *e : {DBEdit1, DBEdit2, DBEdit3, DBEdit10, DBEdit4, DBEdit5, DBEdit6, DBEdit7, DBEdit8, DBEdit9,
                         DBEdit14, DBEdit15, DBEdit11, DBEdit12, DBEdit13})
        e->setReadOnly(!on || !dataLinksEnabled());
    InvoiceDateEdit->setEnabled(on);
}

void TInvoiceForm::RefreshInvoiceHeader()
{
    Dataset &inv = m_dm.InvoiceTable;
    const bool has = hasDocument();
    const qlonglong date = has ? inv.integer(QStringLiteral("InvDate")) : 0;
    if (date != 0 && CodeToDate(date).isValid()) {
        // Setting the date from code must not look like the cashier picking one; dateEdited
        // returns while this flag is set.
        m_settingDate = true;
        InvoiceDateEdit->setDate(CodeToDate(date));
        m_settingDate = false;
    }
    const bool debtor = has && !cashSale();
    setWindowTitle(debtor ? QStringLiteral("Debtor Invoice (") + inv.text(QStringLiteral("ClientName")) + QLatin1Char(')')
                          : QStringLiteral("Point of Sale"));
    // Each refresh locks the header again unless the sale is open, which also ends the access
    // EditButtonClick gave to a closed one.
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
    // When the total could not be read, the tender display is left as it was instead of being
    // combined with an old total.
    if (!refreshSaleTotal())
        return;
    const qlonglong nr = documentNr();
    m_tenders->showStoredTender(nr != 0, nr ? m_dm.InvoiceTable.text(QStringLiteral("InvoiceType")) : QString(),
                                nr ? m_dm.InvoiceTable.money(QStringLiteral("AmmTendered")) : Money());
}

// Reads the total and the stock on hand, then updates the labels. After a scan, if the grid
// already keeps stock figures for this document, one call brings the total and the figure of the
// scanned item; otherwise the figures are refreshed as a whole. Gives false when reading failed,
// with the labels untouched.
bool TInvoiceForm::refreshSaleTotal(std::optional<qlonglong> scannedItem)
{
    const qlonglong nr = documentNr();
    const bool ran = RunOrShowError(m_prompt, [&] {
        if (nr && scannedItem && m_lines->keepsStockOnHandOf(nr)) {
            const SaleTotalAfterScan t = SaleTotalWithStockOnHand(m_dm.database(), nr, *scannedItem);
            SaleTotal = t.total;
            m_lines->setStockOnHand(*scannedItem, t.stockOnHand);
            return;
        }
        // The leading :: is needed because the member SaleTotal hides the function of the same
        // name.
        SaleTotal = nr ? ::SaleTotal(m_dm.database(), nr) : Money();
        m_lines->refreshStockOnHand();
    });
    if (!ran)
        return false;
    Total->setText(QStringLiteral("Total: ") + CurrencyText(SaleTotal));
    // 14 remains in use when the setting cannot be read, after the error has been shown. A setting
    // of 0 hides the label.
    double vat = 14;
    RunOrShowError(m_prompt, [&] { vat = m_dm.settings().readFloat(Keys::Vat); });
    VAT->setVisible(vat != 0);
    VAT->setText(QStringLiteral("VAT: ") + CurrencyText(VatShare(SaleTotal, vat)));
    // The stock figures live in m_lines and have just changed there, so the grid is asked to paint
    // again.
    JvDBGrid1->viewport()->update();
    return true;
}

bool TInvoiceForm::SaveHeader()
{
    Dataset &inv = m_dm.InvoiceTable;
    // Kept before the post, which ends the Insert state; the test for a new row below could not be
    // made afterwards.
    const QString s = m_dm.InvoiceState();
    if (pending(s)) {
        const bool saved = RunWriteOrReread(
            m_prompt,
            [&] {
                inv.post();
                if (s == QLatin1String("Insert"))
                    inv.requery(); // stays on the new row by its key
            },
            [this] { rereadDocument(); });
        if (!saved)
            return false;
    }
    RefreshInvoiceHeader();
    return true;
}

void TInvoiceForm::NewInvClick()
{
    // A line the server refused stays to be corrected (or undone) before the
    // sale is left: the new sale never starts over a line that cannot be saved.
    JvDBGrid1->commitEditor();
    // Order matters: stale rows are renewed first, then the line is saved, then its header. The
    // chain stops at the first failure and the old sale stays on screen.
    if (!catchUpWithServer() || !m_lines->saveLine() || !SaveHeader())
        return;
    setDataLinks(true);
    const bool started = RunOrShowError(m_prompt, [&] {
        // The new row exists only on the screen for now. Moving the focus to Edit1 at the end
        // normally triggers controlEntered, whose SaveHeader writes it. If the focus was there
        // already, the first scan saves it.
        m_dm.InvoiceTable.append();
        const QVariantHash values = NewSaleValues(m_dm.settings(), m_dm.LoginUserName);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_dm.InvoiceTable.setValue(it.key(), it.value());
    });
    if (!started)
        return;
    DescDisp->clear();
    // The labels are set directly because the row has no lines to add up yet.
    Change->setText(QStringLiteral("Change R 0.00"));
    Total->setText(QStringLiteral("Total R 0.00"));
    VAT->setText(QStringLiteral("VAT: R 0.00"));
    m_tenders->clearEdits();
    SupervisorOverride = QStringLiteral("False");
    tendering().reset();
    SaleTotal = Money();
    RefreshInvoiceHeader();
    Edit1->setFocus();
}

void TInvoiceForm::EditButtonClick()
{
    // The same condition as the write rights set in FormShow: a sale that is not open needs the
    // override or rights of 5.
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
    // Ignores dates set by RefreshInvoiceHeader, and picks made while the links are off or no
    // document is there to take them.
    if (m_settingDate || !dataLinksEnabled() || !hasDocument())
        return;
    RunOrShowError(m_prompt, [&] { ApplyPickedDate(m_dm.InvoiceTable, InvoiceDateEdit->date()); });
}

// --- item entry ----------------------------------------------------------------

bool TInvoiceForm::itemEntryRefused()
{
    // Shows the message itself, so callers just return on true. Call it once per action, or the
    // cashier is told twice.
    if (state().isEmpty() || isClosedState() || !dataLinksEnabled()) {
        m_prompt.tell(QStringLiteral("Create new Invoice First!"));
        return true;
    }
    return false;
}

void TInvoiceForm::Edit1Enter()
{
    // The code is taken and the field emptied before any check, so after a refusal the next scan
    // does not get appended to the old text.
    const QString code = Edit1->text();
    Edit1->clear();
    if (!catchUpWithServer() || itemEntryRefused())
        return;
    const bool byLedgerCode = m_dm.settings().readBool(Keys::LMStockNoBarcode);
    bool found = false;
    const bool ran = RunOrShowError(m_prompt, [&] {
        // A match also moves StockTable to that item, and InsertProduct reads the current row.
        // Nothing may move the table between the two. An empty code skips the search and counts as
        // not found.
        found = !code.isEmpty() && m_dm.StockTable.locate(byLedgerCode ? QStringLiteral("LMStockNo") : QStringLiteral("Barcode"), code);
    });
    if (!ran)
        return;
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
    if (!catchUpWithServer())
        return;
    SaveHeader();
    if (itemEntryRefused())
        return;
    m_search->SearchMode = QStringLiteral("Invoice");
    // The search form adds items through the InsertProduct callback set in FormShow, which is why
    // the header is saved before it opens.
    m_search->exec();
}

// Expects StockTable on the item to sell and InvoiceTable on a saved header, whose Nr becomes the
// link of the line. Each call appends a line with quantity 1, even when the item is already on the
// sale.
void TInvoiceForm::InsertProduct()
{
    Dataset &stock = m_dm.StockTable;
    Dataset &lines = m_dm.InvoiceItemTable;
    Money price;
    try {
        lines.append();
        // Description, prices and codes are copied into the line, and printouts read them from
        // there. A later change to the stock item leaves existing documents as they were.
        lines.setValue(QStringLiteral("Description"), stock.value(QStringLiteral("Description")));
        lines.setValue(QStringLiteral("StockNo"), stock.value(QStringLiteral("Nr")));
        lines.setValue(QStringLiteral("LinkId"), m_dm.InvoiceTable.value(QStringLiteral("Nr")));
        lines.setValue(QStringLiteral("Qty"), 1);
        const Money price1 = stock.money(QStringLiteral("SalesPrice"));
        const Money price2 = stock.money(QStringLiteral("SalesPrice2"));
        price = price1;
        // The cashier is asked only when there is a real choice: 100.00 and 90.00 open the chooser
        // with the box ticked, while 100.00 and 0.00, or 100.00 twice, take the first price.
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
        // The stored sale decides (the rule every line write runs): another till may
        // have closed it since this screen read it.
        lines.post();
    } catch (const WriteRefused &e) {
        // The line is dropped before the message appears, and the document is read again to show
        // the state that led to the refusal.
        lines.cancel();
        m_prompt.tell(e.message());
        rereadDocument();
        return;
    } catch (const MostrelError &e) {
        // A line the server did not take must not wait on the screen: the next scan
        // would post it without the check, or twice. One that was written but whose
        // unit of work failed is read again, to show what the server kept.
        const bool written = lines.state() == Dataset::State::Browse;
        if (!written)
            lines.cancel();
        m_prompt.error(e.message());
        if (written)
            rereadDocument();
        return;
    }
    // The display faces the customer: plain text, no control characters.
    DescDisp->setText(DeviceText(lines.text(QStringLiteral("Description"))) + QLatin1Char(' ') + CurrencyText(price));
    // As RecalcSaleTotals, reading again only the stock on hand of the item just added.
    if (refreshSaleTotal(lines.integer(QStringLiteral("StockNo"))))
        m_tenders->showStoredTender(true, m_dm.InvoiceTable.text(QStringLiteral("InvoiceType")),
                                    m_dm.InvoiceTable.money(QStringLiteral("AmmTendered")));
    Edit1->setFocus();
}

void TInvoiceForm::GridDeleteLine()
{
    m_lines->GridDeleteLine();
}

// --- keys ---------------------------------------------------------------------------

bool TInvoiceForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // The grid has its own key handling and is asked first, so a function key it takes does not
    // reach functionKeys.
    if (watched == JvDBGrid1)
        return m_lines->keyPress(key) || QDialog::eventFilter(watched, event);
    const bool functionKey = key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12;
    // With no open sale, typing is swallowed with a message. Function keys pass, or F11 could not
    // start the sale the message asks for; Enter passes too.
    if (watched == Edit1 && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && !functionKey
        && itemEntryRefused())
        return true;
    // A tender field may take a key for itself before it is treated as a general function key.
    if (const std::optional<Tender> t = m_tenders->tenderOf(watched); t && m_tenders->keyPress(*t, key))
        return true;
    if (functionKey) {
        functionKeys(key);
        // Swallowed even when functionKeys has no case for it, such as F10, so Qt's own handling
        // of the key does not run.
        return true;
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
        // A function key does not move the focus, so no focus change has saved a header still
        // being typed. F3 does the same for this reason.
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
        // The button is visible only with the LayBuyEnable setting, so the key obeys that setting
        // too.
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

// --- tendering, printing and the other screens -------------------------------------------

void TInvoiceForm::CloseInvoiceClick()
{
    if (!catchUpWithServer())
        return;
    m_tenders->CloseInvoiceClick();
}

void TInvoiceForm::Button1Click()
{
    m_tenders->Button1Click();
}

void TInvoiceForm::PrintButtonClick()
{
    if (!catchUpWithServer())
        return;
    m_tenders->finishingSteps();
}

void TInvoiceForm::PrintQuoteClick()
{
    // The print job loads the document from the database by its key, so a header still being typed
    // must be stored first or the quotation would lack it.
    if (!hasDocument() || !catchUpWithServer() || !SaveHeader())
        return;
    QuoteFlag = QStringLiteral("Quote");
    RunOrShowError(m_prompt, [&] {
        if (m_outputs.printQuote)
            m_outputs.printQuote(documentNr(), printInputs());
        m_dm.InvoiceTable.requery(); // the quote may have been numbered
    });
    // Cleared outside the guarded call, so after a failed print the next job does not come out as
    // a quotation.
    QuoteFlag.clear();
    RefreshInvoiceHeader();
}

PrintInputs TInvoiceForm::printInputs() const
{
    // Filled by position, so the order must follow the fields of PrintInputs. The first three are
    // all Money, and swapping them would still compile.
    return {SaleTotal, tendering().FirstTender, tendering().SecondTender, QuoteFlag, PrintOrigin};
}

void TInvoiceForm::DebtorAccountClick()
{
    if (!catchUpWithServer())
        return;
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
    if (!catchUpWithServer())
        return;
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
    // Taking the focus away from the grid or a tender field runs controlLeft, so their leave
    // handling is done before the lay-buy screen opens.
    Button4->setFocus();
    if (m_layBuyScreen)
        m_layBuyScreen();
    RefreshInvoiceHeader();
    // The document may come back from the lay-buy screen changed, so the header and the totals are
    // both read again.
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

void TInvoiceForm::PreviousInvoiceClick()
{
    // After a reconnect the list is read again before the step, so the neighbour is found among
    // current rows. If the server cannot be reached, the present document stays on screen.
    if (!catchUpWithServer())
        return;
    m_browser->browse(-1);
}

void TInvoiceForm::NextInvoiceClick()
{
    if (!catchUpWithServer())
        return;
    m_browser->browse(1);
}

void TInvoiceForm::FindInvoiceClick()
{
    if (!catchUpWithServer())
        return;
    m_browser->FindInvoiceClick();
}

void TInvoiceForm::SuLoginClick()
{
    m_supervisor->SuLoginClick();
}

void TInvoiceForm::SuConfirmClick()
{
    m_supervisor->SuConfirmClick();
}

void TInvoiceForm::SuDisableClick()
{
    m_supervisor->SuDisableClick();
}

void TInvoiceForm::DeleteInvoiceClick()
{
    m_supervisor->DeleteInvoiceClick();
}

void TInvoiceForm::ClearAllInvoicesClick()
{
    m_supervisor->ClearAllInvoicesClick();
}

void TInvoiceForm::MarkNotEndOfShiftedClick()
{
    m_supervisor->MarkNotEndOfShiftedClick();
}
