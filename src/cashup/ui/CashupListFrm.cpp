/*
 * Builds a dialog with one group for a user's day and one for a period, and turns its buttons into
 * reports. The two cash-up lists are fetched as data and handed to PrintCashupList, the per-user
 * report passes through the shared extract list to a chosen file, and the invoice export opens its
 * own window. The three period actions read the same From and To dates at the moment of the click.
 * The user chooser moves the row of a shared dataset, so closing has to move it back.
 */
#include "CashupListFrm.h"
#include "core/ui/Named.h"

#include "ListReports.h"
#include "ListWindowParts.h"

#include "cashup/CashupLists.h"
#include "cashup/InvoiceLists.h"
#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/ExtractList.h"
#include "core/Prompt.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TCashupListForm::TCashupListForm(TDataForm2 &dm, Prompt &prompt, ExtractList &extract, PrintTarget &target, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt), m_extract(extract), m_target(target)
{
    setObjectName(QStringLiteral("CashupListForm"));
    setWindowTitle(QStringLiteral("Cashup Lists"));
    auto *layout = new QVBoxLayout(this);
    auto *daily = new QGroupBox(QStringLiteral("Daily Print Info"), this);
    auto *dailyForm = new QFormLayout(daily);
    DBLookupComboBox1 = MakeListUserChooser(m_dm, daily);
    DateListEdit = DatePicker(daily, QStringLiteral("DateListEdit"));
    DailyPrintButton = named(new QPushButton(QStringLiteral("Print List"), daily), QStringLiteral("DailyPrintButton"));
    dailyForm->addRow(QStringLiteral("Select User:"), DBLookupComboBox1);
    dailyForm->addRow(QStringLiteral("Select Date for Day List:"), DateListEdit);
    dailyForm->addRow(DailyPrintButton);
    layout->addWidget(daily);

    auto *monthly = new QGroupBox(QStringLiteral("Monthly List"), this);
    auto *monthlyForm = new QFormLayout(monthly);
    Fromdate = DatePicker(monthly, QStringLiteral("Fromdate"));
    ToDate = DatePicker(monthly, QStringLiteral("ToDate"));
    MonthlyPrintButton = named(new QPushButton(QStringLiteral("Print List"), monthly), QStringLiteral("MonthlyPrintButton"));
    PerUserReportButton = named(new QPushButton(QStringLiteral("Per User Cashup Report"), monthly), QStringLiteral("PerUserReportButton"));
    InvCashupExcelButton = named(new QPushButton(QStringLiteral("Inv Cashup Excel report"), monthly), QStringLiteral("InvCashupExcelButton"));
    monthlyForm->addRow(QStringLiteral("From Date:"), Fromdate);
    monthlyForm->addRow(QStringLiteral("To Date:"), ToDate);
    monthlyForm->addRow(MonthlyPrintButton);
    monthlyForm->addRow(PerUserReportButton);
    monthlyForm->addRow(InvCashupExcelButton);
    layout->addWidget(monthly);

    CloseButton = named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("CloseButton"));
    layout->addWidget(CloseButton, 0, Qt::AlignRight);
    connect(DailyPrintButton, &QPushButton::clicked, this, &TCashupListForm::DailyPrintClick);
    connect(MonthlyPrintButton, &QPushButton::clicked, this, &TCashupListForm::MonthlyPrintClick);
    connect(PerUserReportButton, &QPushButton::clicked, this, &TCashupListForm::PerUserReportClick);
    connect(InvCashupExcelButton, &QPushButton::clicked, this, &TCashupListForm::InvCashupExcelClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TCashupListForm::DailyPrintClick()
{
    // The list is fetched inside the callback, so an error from the database and one from printing
    // both reach RunOrShowError.
    RunOrShowError(m_prompt, [&] {
        PrintCashupList(m_target, DailyCashupList(m_dm.database(), DBLookupComboBox1->currentText(), DateToCode(DateListEdit->date())));
    });
}

void TCashupListForm::MonthlyPrintClick()
{
    RunOrShowError(m_prompt, [&] {
        PrintCashupList(m_target, PeriodCashupList(m_dm.database(), DateToCode(Fromdate->date()), DateToCode(ToDate->date())));
    });
}

void TCashupListForm::PerUserReportClick()
{
    RunOrShowError(m_prompt, [&] {
        // The whole report is made before the extract list is cleared, so an error here leaves the
        // list's former lines as they were.
        const QStringList lines = PerUserCashupReport(m_dm.database(), DateToCode(Fromdate->date()), DateToCode(ToDate->date()),
                                                      QDate::currentDate().toString(ShortDateFormat()));
        // The extract list is passed in from outside and may still hold another report, to which
        // append alone would add.
        m_extract.clear();
        for (const QString &l : lines)
            m_extract.append(l);
        // An empty path means no file is written; the lines stay in the extract list.
        const QString path = m_prompt.chooseSaveFile(ExtractList::SaveChoice(QStringLiteral("Cashup User Report")));
        if (!path.isEmpty())
            m_extract.saveTo(path);
        m_prompt.tell(QStringLiteral("Finished with Cashup Report!"));
    });
}

void TCashupListForm::InvCashupExcelClick()
{
    // ShowInvoiceExport puts its query through RunOrShowError itself, so no wrapper is needed
    // here. CUSet is the first sort column and InvoiceType orders the rows within it.
    ShowInvoiceExport(m_dm, m_prompt, this, Fromdate->date(), ToDate->date(), {QStringLiteral("CUSet"), QStringLiteral("InvoiceType")});
}

// QDialog's accept and reject both end in done, so the Close button, Escape and the window's close
// box pass here. The user row is put back before QDialog::done emits its signals and lets exec
// return.
void TCashupListForm::done(int result)
{
    m_dm.locateLoggedInUser(); // the rights rule reads the logged-in user again
    QDialog::done(result);
}
