#include "SaleTenderPanel.h"

#include "InvoiceFrm.h"
#include "SaleLinesGrid.h"

#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/ui/DBGrid.h"
#include "core/ui/Named.h"
#include "pos/DocumentCodes.h"
#include "pos/SaleChecks.h"
#include "pos/SaleClosing.h"

#include "core/DocumentWrites.h"
#include "core/IniFile.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

SaleTenderPanel::SaleTenderPanel(TInvoiceForm &form) : QObject(&form), m_form(form) {}

QGroupBox *SaleTenderPanel::build(QWidget *parent)
{
    auto *paid = named(new QGroupBox(QStringLiteral("Paid (F2) and Press 'Page Down' to Split the payment"), parent),
                       QStringLiteral("PaidPanel"));
    auto *row = new QHBoxLayout(paid);
    const auto amountEdit = [paid, row](const QString &name, QLabel *label) {
        auto *e = named(new QLineEdit(QStringLiteral("0.00"), paid), name);
        e->setAlignment(Qt::AlignRight);
        row->addWidget(label);
        row->addWidget(e);
        return e;
    };
    m_form.OtherLabel = named(new QLabel(QStringLiteral("Other"), paid), QStringLiteral("OtherLabel"));
    m_form.CashEdit = amountEdit(QStringLiteral("CashEdit"), new QLabel(QStringLiteral("Cash:"), paid));
    m_form.CreditCardEdit = amountEdit(QStringLiteral("CreditCardEdit"), new QLabel(QStringLiteral("Credit Card:"), paid));
    m_form.ChequesEdit = amountEdit(QStringLiteral("ChequesEdit"), new QLabel(QStringLiteral("Cheques:"), paid));
    m_form.OtherEdit = amountEdit(QStringLiteral("OtherEdit"), m_form.OtherLabel);
    m_form.Button1 = named(new QPushButton(QStringLiteral("Close Inv"), paid), QStringLiteral("Button1"));
    m_form.JvBitBtn1 = named(new QPushButton(QStringLiteral("Lay Buy (F6)"), paid), QStringLiteral("JvBitBtn1"));
    row->addWidget(m_form.Button1);
    row->addWidget(m_form.JvBitBtn1);
    connect(m_form.Button1, &QPushButton::clicked, &m_form, &TInvoiceForm::Button1Click);
    connect(m_form.JvBitBtn1, &QPushButton::clicked, &m_form, &TInvoiceForm::LayBuyClick);
    return paid;
}

std::optional<Tender> SaleTenderPanel::tenderOf(const QObject *widget) const
{
    if (widget == m_form.CashEdit) return Tender::Cash;
    if (widget == m_form.CreditCardEdit) return Tender::CreditCard;
    if (widget == m_form.ChequesEdit) return Tender::Cheques;
    if (widget == m_form.OtherEdit) return Tender::Other;
    return std::nullopt;
}

QLineEdit *SaleTenderPanel::edit(Tender tender) const
{
    switch (tender) {
    case Tender::Cash: return m_form.CashEdit;
    case Tender::CreditCard: return m_form.CreditCardEdit;
    case Tender::Cheques: return m_form.ChequesEdit;
    case Tender::Other: break;
    }
    return m_form.OtherEdit;
}

TenderTexts SaleTenderPanel::texts() const
{
    return {m_form.CashEdit->text(), m_form.CreditCardEdit->text(), m_form.ChequesEdit->text(), m_form.OtherEdit->text()};
}

void SaleTenderPanel::clearEdits()
{
    for (Tender t : {Tender::Cash, Tender::CreditCard, Tender::Cheques, Tender::Other})
        edit(t)->setText(QStringLiteral("0.00"));
}

void SaleTenderPanel::showStoredTender(bool hasDocument, const QString &invoiceType, Money ammTendered)
{
    clearEdits();
    if (!hasDocument)
        return;
    const Tender shown = invoiceType == PayCode::Cash || invoiceType == PayCode::LayBuy ? Tender::Cash
        : invoiceType == PayCode::CreditCard                                            ? Tender::CreditCard
        : invoiceType == m_form.otherDescr()                                            ? Tender::Other
                                                                                        : Tender::Cheques;
    edit(shown)->setText(ammTendered.toString());
}

// The cashier moved into a tender edit.
void SaleTenderPanel::entered(Tender tender)
{
    const SaleTendering::Entry e = tendering.enter(tender, m_form.state() == DocState::Close, m_form.cashSale(), m_form.SaleTotal);
    if (!e.acts)
        return;
    QLineEdit *ed = edit(tender);
    if (e.fill)
        ed->setText(e.fill->toString());
    QMetaObject::invokeMethod(ed, &QLineEdit::selectAll, Qt::QueuedConnection);
}

// The cashier moved out of a tender edit.
void SaleTenderPanel::left(Tender tender)
{
    QLineEdit *ed = edit(tender);
    if (tendering.leave(tender, ed->text(), m_form.state() == DocState::Close, m_form.otherDescr()))
        ed->setText(QStringLiteral("0.00"));
}

bool SaleTenderPanel::keyPress(Tender tender, QKeyEvent *event)
{
    if (event->key() == Qt::Key_PageDown) {
        tendering.pageDown();
        return true;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    const bool single = !tendering.splitting();
    const Refusable<> taken = tendering.take(tender, texts(), m_form.otherDescr());
    if (!taken) {
        m_form.m_prompt.tell(taken.refusal()); // letters or a negative amount: nothing is taken
        edit(tender)->setFocus();
        edit(tender)->selectAll();
        return true;
    }
    if (single)
        m_form.Change->setText(SaleTendering::changeText(tendering.FirstTender - m_form.SaleTotal));
    Button1Click();
    return true;
}

// "Close Invoice" (F2): to the payment.
void SaleTenderPanel::CloseInvoiceClick()
{
    if (!m_form.m_dm.InvoiceItemTable.isActive() || m_form.m_dm.InvoiceItemTable.isEmpty()) {
        m_form.m_prompt.tell(QStringLiteral("No Items in invoice!"));
        return;
    }
    m_form.RecalcSaleTotals();
    m_form.CashEdit->setFocus();
}

// "Close Inv": the checks, then the finishing steps.
void SaleTenderPanel::Button1Click()
{
    m_form.JvDBGrid1->commitEditor();
    if (!m_form.catchUpWithServer())
        return;
    const bool lineChanged = m_form.m_dm.InvoiceItemState() == QLatin1String("Edit")
                             || m_form.m_dm.InvoiceItemState() == QLatin1String("Insert");
    if (!m_form.m_lines->saveLine())
        return;
    // A line saved on the way here changed the total: the checks and the screen
    // go by the lines as they now stand, the tenders typed stay. (The close adds
    // up the stored lines again under the sale's lock.)
    if (lineChanged && !m_form.refreshSaleTotal())
        return;
    TDataForm2 &dm = m_form.m_dm;
    const IniFile &ini = dm.settings();
    QStringList refusals;
    const bool ran = RunOrShowError(m_form.m_prompt, [&] {
        const bool negQty = ini.readBool(Keys::NegQty);
        const StockOnHand onHand = negQty && m_form.documentNr() ? StockOnHandOfLines(dm.database(), m_form.documentNr())
                                                                 : StockOnHand();
        refusals = CloseCheckRefusals(SaleLinesOf(dm.InvoiceItemTable), ini.readInteger(Keys::MinimumMarkup), negQty,
                                      onHand, m_form.rightsAtLeast(5) || m_form.overrideOn());
    });
    if (!ran)
        return;
    for (const QString &r : refusals)
        m_form.m_prompt.tell(r);
    if (!refusals.isEmpty()) {
        m_form.JvDBGrid1->setFocus();
        return;
    }
    if (const Refusable<> taken = CheckTenderTaken(tendering.PayCode); !taken) {
        m_form.m_prompt.tell(taken.refusal());
        m_form.CashEdit->setFocus();
        return;
    }
    finishingSteps();
}

void SaleTenderPanel::finishingSteps()
{
    m_form.PrintOrigin = QStringLiteral("POS");
    if (!m_form.m_dm.InvoiceItemTable.isActive() || m_form.m_dm.InvoiceItemTable.isEmpty()) {
        m_form.m_prompt.tell(QStringLiteral("Add Products First!"));
        return;
    }
    const Refusable<> enough = CheckEnoughMoney(m_form.SaleTotal, tendering.FirstTender, tendering.SecondTender,
                                                m_form.m_dm.InvoiceTable.text(QStringLiteral("InvoiceType")), m_form.cashSale());
    if (!enough) {
        m_form.m_prompt.tell(enough.refusal());
        return;
    }
    const qlonglong nr = m_form.documentNr();
    if (!closeDocument())
        return;
    const bool print = m_form.m_prompt.askWithCaption(QStringLiteral("Confirm"), QStringLiteral("Do you want to print the Receipt?"),
                                                      Prompt::Buttons::YesNo, false);
    // The sale is closed and saved: a device that fails only loses the slip or the drawer.
    RunOrShowError(m_form.m_prompt, [&] {
        if (m_form.m_outputs.afterSale)
            m_form.m_outputs.afterSale(nr, m_form.printInputs(), print);
    });
    m_form.RefreshInvoiceHeader();
    m_form.Button4->setFocus();
}

// Closing proper: false when the sale could not be closed (the message shown).
bool SaleTenderPanel::closeDocument()
{
    if (m_form.isClosedState()) {
        // A reprint: the stored document stays as it is.
        m_form.Change->setText(tendering.changeText(m_form.SaleTotal, m_form.cashSale()));
        return true;
    }
    if (!m_form.SaveHeader())
        return false;
    TDataForm2 &dm = m_form.m_dm;
    std::optional<Refusable<SaleCloseResult>> closed;
    const bool ran = RunOrShowError(m_form.m_prompt, [&] {
        closed = CloseSale(dm.database(), m_form.documentNr(),
                           {tendering.FirstTender, tendering.SecondTender, tendering.PayCode,
                            dm.settings().readString(Keys::LMCashDebNo)});
    });
    if (!ran)
        return false;
    // Not closed now: refused (paid short of the stored lines, or gone), or closed
    // (or made a lay-buy) at another workstation since this screen read it. The
    // screen shows what the server holds; no receipt, no drawer.
    const QString refusal = !*closed            ? closed->refusal()
                            : !(*closed)->closed ? DocumentClosedElsewhere(DocumentTable::Invoice, (*closed)->storedState)
                                                 : QString();
    if (!refusal.isEmpty()) {
        m_form.Change->setText(SaleTendering::changeText(Money())); // nothing was paid here
        m_form.m_prompt.tell(refusal);
        m_form.rereadDocument();
        return false;
    }
    // The total closed is that of the stored lines.
    m_form.SaleTotal = (*closed)->total;
    m_form.Change->setText(tendering.changeText(m_form.SaleTotal, m_form.cashSale()));
    // The sale is closed: a list that cannot be read again now is reported, but the
    // receipt question and the drawer still follow.
    for (Dataset *reread : {&dm.InvoiceTable, &dm.StockTable}) {
        RunOrShowError(m_form.m_prompt, [&] { reread->requery(); });
    }
    m_form.Total->setText(QStringLiteral("Total: ") + CurrencyText(m_form.SaleTotal));
    return true;
}
