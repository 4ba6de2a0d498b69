/*
 * Prints three stock reports: the stock list, the out-of-stock list and the average sales per
 * month. The two lists share printList, which turns the tick boxes and the branch choice into a
 * filter; the sales report takes its period from the two date pickers. Each report first passes
 * Admit, then loads its rows and prints them in a single RunOrShowError, so a failed load prints
 * nothing and shows a message instead.
 */
#include "StockReportsFrm.h"

#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/print/SideFiles.h"
#include "core/ui/Named.h"
#include "stock/StockReports.h"
#include "stock/print/StockReportPrint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kScreen = QStringLiteral("StockReports");

} // namespace

// The order counts: loadBranches fills a combo that buildControls makes. CheckBox1Click is called
// by hand because the box was ticked before its signal was connected, so the combo would otherwise
// start enabled beside a ticked local list.
TStockReportsForm::TStockReportsForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_prompt(prompt), m_printer(printer)
{
    setObjectName(QStringLiteral("StockReportsForm"));
    setWindowTitle(QStringLiteral("Stock Reports"));
    buildControls();
    loadBranches();
    CheckBox1Click();
}

void TStockReportsForm::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *lists = new QGridLayout;
    CheckBox1 = named(new QCheckBox(QStringLiteral("Local Stock list"), this), QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    JvDBLookupCombo1 = named(new QComboBox(this), QStringLiteral("JvDBLookupCombo1"));
    JvCheckBox1 = named(new QCheckBox(QStringLiteral("Exclude zero stock items"), this), QStringLiteral("JvCheckBox1"));
    JvCheckBox1->setChecked(true);
    lists->addWidget(CheckBox1, 0, 0, 1, 2);
    lists->addWidget(new QLabel(QStringLiteral("Branch select:"), this), 1, 0);
    lists->addWidget(JvDBLookupCombo1, 1, 1);
    lists->addWidget(JvCheckBox1, 2, 0, 1, 2);
    layout->addLayout(lists);
    connect(CheckBox1, &QCheckBox::toggled, this, &TStockReportsForm::CheckBox1Click);

    auto *listButtons = new QHBoxLayout;
    JvBitBtn1 = NamedButton(this, QStringLiteral("JvBitBtn1"), QStringLiteral("Stock List"));
    JvBitBtn2 = NamedButton(this, QStringLiteral("JvBitBtn2"), QStringLiteral("Out of Stock List"));
    listButtons->addWidget(JvBitBtn1);
    listButtons->addWidget(JvBitBtn2);
    layout->addLayout(listButtons);

    // The current month, first to last day.
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    GroupBox1 = named(new QGroupBox(QStringLiteral("Average sales per month (Dates must span more than one Month)"), this),
                      QStringLiteral("GroupBox1"));
    auto *period = new QGridLayout(GroupBox1);
    FromDate = DatePicker(GroupBox1, QStringLiteral("FromDate"), first);
    // One month on and one day back gives the last day whatever the month's length: on 15 February
    // 2024 the first is 1 February, a month later is 1 March, and the day before that is 29
    // February.
    ToDate = DatePicker(GroupBox1, QStringLiteral("ToDate"), first.addMonths(1).addDays(-1));
    period->addWidget(new QLabel(QStringLiteral("From Inv Date:"), GroupBox1), 0, 0);
    period->addWidget(FromDate, 0, 1);
    period->addWidget(new QLabel(QStringLiteral("To Inv Date:"), GroupBox1), 1, 0);
    period->addWidget(ToDate, 1, 1);
    JvBitBtn5 = NamedButton(this, QStringLiteral("JvBitBtn5"), QStringLiteral("Print Average sales per month"));
    period->addWidget(JvBitBtn5, 2, 0, 1, 2);
    layout->addWidget(GroupBox1);

    JvBitBtn3 = NamedButton(this, QStringLiteral("JvBitBtn3"), QStringLiteral("Close"));
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(JvBitBtn3);
    layout->addLayout(bottom);

    connect(JvBitBtn1, &QPushButton::clicked, this, &TStockReportsForm::JvBitBtn1Click);
    connect(JvBitBtn2, &QPushButton::clicked, this, &TStockReportsForm::JvBitBtn2Click);
    connect(JvBitBtn5, &QPushButton::clicked, this, &TStockReportsForm::JvBitBtn5Click);
    connect(JvBitBtn3, &QPushButton::clicked, this, &QDialog::close);
}

// Each entry shows the branch's name and carries its number as item data, which printList reads
// back. If loading fails, the form still opens with an empty combo and the local list can still be
// printed.
void TStockReportsForm::loadBranches()
{
    RunOrShowError(m_prompt, [&] {
        for (const BranchChoice &b : LoadBranchChoices(m_dm.database()))
            JvDBLookupCombo1->addItem(b.name, b.nr);
    });
}

void TStockReportsForm::CheckBox1Click()
{
    JvDBLookupCombo1->setEnabled(!CheckBox1->isChecked());
}

void TStockReportsForm::JvBitBtn1Click()
{
    printList(QStringLiteral("Stock List"), false);
}

void TStockReportsForm::JvBitBtn2Click()
{
    printList(QStringLiteral("Out of Stock List"), true);
}

void TStockReportsForm::printList(const QString &action, bool outOfStock)
{
    if (!m_dm.Admit(kScreen, action, m_prompt))
        return;
    StockListFilter filter;
    filter.local = CheckBox1->isChecked();
    filter.excludeZero = JvCheckBox1->isChecked();
    if (!filter.local) {
        // Qt selects the first entry as soon as one is added, so an index below 0 here normally
        // means that no branches were loaded.
        if (JvDBLookupCombo1->currentIndex() < 0) {
            m_prompt.tell(QStringLiteral("Select a branch first."));
            return;
        }
        // Set only for a branch list; with the local list ticked, branchNr keeps the filter's own
        // default.
        filter.branchNr = JvDBLookupCombo1->currentData().toLongLong();
    }
    RunOrShowError(m_prompt, [&] {
        // This LoadStockList takes the database and a filter and returns rows. The stock screen
        // calls one by the same name that fills its dataset in a given order.
        const QList<StockListRow> rows =
            outOfStock ? LoadOutOfStockList(m_dm.database(), filter) : LoadStockList(m_dm.database(), filter);
        PrintStockList(m_printer, rows, outOfStock, QDate::currentDate().toString(ShortDateFormat()));
    });
}

// The period is used in two forms: as date codes for the query and as plain dates for counting the
// months. Both come from the same pickers, so the rows and the month count passed to the printout
// describe one period.
void TStockReportsForm::JvBitBtn5Click()
{
    if (!m_dm.Admit(kScreen, QStringLiteral("Print Average sales per month"), m_prompt))
        return;
    RunOrShowError(m_prompt, [&] {
        const QStringList client = ReadSideFile(m_dm.StartFolder, SideFiles::Client);
        const QList<AverageSalesRow> rows =
            LoadAverageSales(m_dm.database(), DateToCode(FromDate->date()), DateToCode(ToDate->date()));
        PrintAverageSales(m_printer, rows, MonthsInPeriod(FromDate->date(), ToDate->date()), client);
    });
}
