/*
 * Offers a user's invoices of one day and four kinds of period list for printing, plus an export
 * of the period's sales. The print buttons end in print(), which is given a function that fetches
 * the list, runs it and passes the result to PrintInvoiceList. The kind of period list is fixed
 * where the buttons are connected, so one slot serves four of them. The chooser moves the row of
 * the shared user dataset, which done() puts back.
 */
#include "InvoiceListsFrm.h"
#include "core/ui/Named.h"

#include "ListReports.h"
#include "ListWindowParts.h"

#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

TInvoiceListsForm::TInvoiceListsForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &target, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt), m_target(target)
{
    setObjectName(QStringLiteral("InvoiceListsForm"));
    setWindowTitle(QStringLiteral("Invoice Lists"));
    // Read once, so the day and the period offered agree even if midnight passes while the form is
    // built.
    const QDate today = QDate::currentDate();
    auto *layout = new QVBoxLayout(this);
    // The box becomes the button's Qt parent and deletes it, so the form's public pointers are
    // valid only as long as the form lives.
    const auto button = [](QWidget *box, const QString &name, const QString &caption) {
        return named(new QPushButton(caption, box), name);
    };
    auto *daily = new QGroupBox(QStringLiteral("Daily Print Info"), this);
    auto *dailyForm = new QFormLayout(daily);
    DBLookupComboBox1 = MakeListUserChooser(m_dm, daily);
    DateListEdit = DatePicker(daily, QStringLiteral("DateListEdit"), today);
    DailyPrintButton = button(daily, QStringLiteral("DailyPrintButton"), QStringLiteral("Print List"));
    dailyForm->addRow(QStringLiteral("Select User:"), DBLookupComboBox1);
    dailyForm->addRow(QStringLiteral("Select Date for Day List:"), DateListEdit);
    dailyForm->addRow(DailyPrintButton);
    layout->addWidget(daily);

    auto *monthly = new QGroupBox(QStringLiteral("Monthly List"), this);
    auto *monthlyForm = new QFormLayout(monthly);
    // The period offered is the whole current month: on 10 February 2024 it runs from the 1st to
    // the 29th, as daysInMonth counts the leap day.
    Fromdate = DatePicker(monthly, QStringLiteral("Fromdate"), QDate(today.year(), today.month(), 1));
    ToDate = DatePicker(monthly, QStringLiteral("ToDate"), QDate(today.year(), today.month(), today.daysInMonth()));
    InvoiceListButton = button(monthly, QStringLiteral("InvoiceListButton"), QStringLiteral("Print Invoice List"));
    OpenLayBuyButton = button(monthly, QStringLiteral("OpenLayBuyButton"), QStringLiteral("Print Open Lay Buy list"));
    ClosedLayBuyButton = button(monthly, QStringLiteral("ClosedLayBuyButton"), QStringLiteral("Print Closed Lay Buy List"));
    PurchaseListButton = button(monthly, QStringLiteral("PurchaseListButton"), QStringLiteral("Print Purchase Inv List"));
    InvExportButton = button(monthly, QStringLiteral("InvExportButton"), QStringLiteral("Inv Export"));
    monthlyForm->addRow(QStringLiteral("From Date:"), Fromdate);
    monthlyForm->addRow(QStringLiteral("To Date:"), ToDate);
    for (QPushButton *b : {InvoiceListButton, OpenLayBuyButton, ClosedLayBuyButton, PurchaseListButton, InvExportButton})
        monthlyForm->addRow(b);
    layout->addWidget(monthly);

    CloseButton = button(this, QStringLiteral("CloseButton"), QStringLiteral("Close"));
    layout->addWidget(CloseButton, 0, Qt::AlignRight);
    connect(DailyPrintButton, &QPushButton::clicked, this, &TInvoiceListsForm::DailyPrintClick);
    // The clicked signal carries a bool and not a list kind, so lambdas supply the kind; with the
    // form as context the connections end when it is destroyed.
    connect(InvoiceListButton, &QPushButton::clicked, this, [this] { MonthlyPrintClick(PeriodInvoiceList::Sales); });
    connect(OpenLayBuyButton, &QPushButton::clicked, this, [this] { MonthlyPrintClick(PeriodInvoiceList::OpenLayBuys); });
    connect(ClosedLayBuyButton, &QPushButton::clicked, this, [this] { MonthlyPrintClick(PeriodInvoiceList::ClosedLayBuys); });
    connect(PurchaseListButton, &QPushButton::clicked, this, [this] { MonthlyPrintClick(PeriodInvoiceList::Purchases); });
    connect(InvExportButton, &QPushButton::clicked, this, &TInvoiceListsForm::InvExportClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Takes a function instead of a finished list, so that fetching happens inside RunOrShowError
// together with printing and a failure in either is handled in one place.
void TInvoiceListsForm::print(const std::function<InvoiceList()> &list)
{
    RunOrShowError(m_prompt, [&] {
        PrintInvoiceList(m_target, list());
    });
}

void TInvoiceListsForm::DailyPrintClick()
{
    print([this] { return DailyInvoiceList(m_dm.database(), DBLookupComboBox1->currentText(), DateToCode(DateListEdit->date())); });
}

void TInvoiceListsForm::MonthlyPrintClick(PeriodInvoiceList which)
{
    print([this, which] {
        return MonthlyInvoiceList(m_dm.database(), which, DateToCode(Fromdate->date()), DateToCode(ToDate->date()));
    });
}

void TInvoiceListsForm::InvExportClick()
{
    ShowInvoiceExport(m_dm, m_prompt, this, Fromdate->date(), ToDate->date(), {QStringLiteral("InvNo")});
}

// Reached from the Close button through accept, and from Escape or the window's close box through
// reject, so these ways of closing all leave the shared dataset on the logged-in user.
void TInvoiceListsForm::done(int result)
{
    m_dm.locateLoggedInUser(); // the rights rule reads the logged-in user again
    QDialog::done(result);
}
