/*
 * Runs the dialog in which a user's takings are counted and shifts and purchases are sent to the
 * ledger. Its amount fields are linked to the current row of the data module's CashUpTable.
 * Starting a cash-up appends a row there as a working copy and keeps the CashUpStart in m_start;
 * accepting passes both to AcceptCashUp, drops the working row and reloads the table. While that
 * row is open, a second start and the end of shift are refused, and closing asks first. Errors
 * from the database and the posting end up in the prompt.
 */
#include "CashUpFrm.h"
#include "core/ui/Named.h"

#include "cashup/EndOfShift.h"
#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/ExtractList.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "core/ui/FieldLink.h"
#include "ledger/LMDataMod.h"
#include "ledger/PurchasePosting.h"
#include "pos/Devices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kScreen = QStringLiteral("CashUp");
} // namespace

TCashUpForm::TCashUpForm(TDataForm2 &dm, TLMData &lm, Prompt &prompt, ExtractList &errors, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_lm(lm), m_prompt(prompt), m_errors(errors)
{
    setObjectName(QStringLiteral("CashUpForm"));
    setWindowTitle(QStringLiteral("Cash Up / End of Shift"));
    // The widgets must exist before FormCreate, which sets their dates, entries and visibility.
    buildControls();
    FormCreate();
}

TCashUpForm::~TCashUpForm() = default;

// Makes an amount field that shows and edits one column of the current CashUpTable row. A refused
// edit is reported through the prompt. Fields made with readOnly false are also collected in
// m_countedLinks, so that setStarted can lock and unlock them together.
QLineEdit *TCashUpForm::boundEdit(const QString &name, const QString &field, bool readOnly, QWidget *parent)
{
    auto *edit = named(new QLineEdit(parent), name);
    auto *link = new FieldLink(edit, &m_dm.CashUpSource, field);
    link->setDisplayFormat(QStringLiteral("0.00"));
    link->setReadOnly(readOnly);
    connect(link, &FieldLink::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    if (!readOnly)
        m_countedLinks << link;
    return edit;
}

void TCashUpForm::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Select User:"), this));
    DBLookupComboBox1 = named(new QComboBox(this), QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setMinimumWidth(180);
    top->addWidget(DBLookupComboBox1);
    StartCashUpButton = named(new QPushButton(QStringLiteral("Start Cash Up"), this), QStringLiteral("StartCashUpButton"));
    top->addWidget(StartCashUpButton);
    top->addStretch(1);
    layout->addLayout(top);

    // Read once while the controls are built, so a changed description shows up when the form is
    // next created.
    const QString other = m_dm.settings().readString(Keys::OtherDescr);
    auto *totals = new QHBoxLayout;
    RealTotals = named(new QGroupBox(QStringLiteral("Real Totals"), this), QStringLiteral("RealTotals"));
    auto *real = new QFormLayout(RealTotals);
    RealCashEdit = boundEdit(QStringLiteral("RealCashEdit"), QStringLiteral("RealCashTotal"), true, RealTotals);
    RealCreditCardEdit = boundEdit(QStringLiteral("RealCreditCardEdit"), QStringLiteral("RealCreditCardTotal"), true, RealTotals);
    RealChequesEdit = boundEdit(QStringLiteral("RealChequesEdit"), QStringLiteral("RealChequesTotal"), true, RealTotals);
    RealOtherEdit = boundEdit(QStringLiteral("RealOtherEdit"), QStringLiteral("RealOtherTotal"), true, RealTotals);
    RealOtherLabel = named(new QLabel(other, RealTotals), QStringLiteral("RealOtherLabel"));
    real->addRow(QStringLiteral("Cash:"), RealCashEdit);
    real->addRow(QStringLiteral("Credit Card:"), RealCreditCardEdit);
    real->addRow(QStringLiteral("Cheques:"), RealChequesEdit);
    real->addRow(RealOtherLabel, RealOtherEdit);
    totals->addWidget(RealTotals);

    CountedTotals = named(new QGroupBox(QStringLiteral("Counted Totals"), this), QStringLiteral("CountedTotals"));
    auto *counted = new QFormLayout(CountedTotals);
    CountCashEdit = boundEdit(QStringLiteral("CountCashEdit"), QStringLiteral("CountCashTotal"), false, CountedTotals);
    CountCreditCardEdit = boundEdit(QStringLiteral("CountCreditCardEdit"), QStringLiteral("CountCreditCardTotal"), false, CountedTotals);
    CountChequesEdit = boundEdit(QStringLiteral("CountChequesEdit"), QStringLiteral("CountChequesTotal"), false, CountedTotals);
    CountOtherEdit = boundEdit(QStringLiteral("CountOtherEdit"), QStringLiteral("CountOtherTotal"), false, CountedTotals);
    CountOtherLabel = named(new QLabel(other, CountedTotals), QStringLiteral("CountOtherLabel"));
    counted->addRow(QStringLiteral("Cash:"), CountCashEdit);
    counted->addRow(QStringLiteral("Credit Card:"), CountCreditCardEdit);
    counted->addRow(QStringLiteral("Cheques:"), CountChequesEdit);
    counted->addRow(CountOtherLabel, CountOtherEdit);
    totals->addWidget(CountedTotals);

    Differences = named(new QGroupBox(this), QStringLiteral("Differences"));
    auto *diff = new QFormLayout(Differences);
    CashDiffEdit = boundEdit(QStringLiteral("CashDiffEdit"), QStringLiteral("CashDiff"), true, Differences);
    CreditCardDiffEdit = boundEdit(QStringLiteral("CreditCardDiffEdit"), QStringLiteral("CreditCardDiff"), true, Differences);
    ChequesDiffEdit = boundEdit(QStringLiteral("ChequesDiffEdit"), QStringLiteral("ChequesDiff"), true, Differences);
    OtherDiffEdit = boundEdit(QStringLiteral("OtherDiffEdit"), QStringLiteral("OtherDiff"), true, Differences);
    diff->addRow(QStringLiteral("Cash Diff:"), CashDiffEdit);
    diff->addRow(QStringLiteral("Credit Card Diff:"), CreditCardDiffEdit);
    diff->addRow(QStringLiteral("Cheques Diff:"), ChequesDiffEdit);
    diff->addRow(QStringLiteral("Other Diff:"), OtherDiffEdit);
    totals->addWidget(Differences);
    layout->addLayout(totals);

    auto *accept = new QHBoxLayout;
    accept->addWidget(new QLabel(QStringLiteral("Total Invoices:"), this));
    // Linked directly and not through boundEdit, because this field must not get the 0.00 format
    // of the amounts.
    TotalInvoicesEdit = named(new QLineEdit(this), QStringLiteral("TotalInvoicesEdit"));
    (new FieldLink(TotalInvoicesEdit, &m_dm.CashUpSource, QStringLiteral("TotalInvoices")))->setReadOnly(true);
    accept->addWidget(TotalInvoicesEdit);
    AcceptCashUpButton = named(new QPushButton(QStringLiteral("Accept Cash Up"), this), QStringLiteral("AcceptCashUpButton"));
    accept->addWidget(AcceptCashUpButton);
    accept->addStretch(1);
    layout->addLayout(accept);

    auto *shift = new QGroupBox(QStringLiteral("End of Shift to Ledmoor"), this);
    auto *grid = new QGridLayout(shift);
    const auto datePicker = [this, shift](const QString &name, const QString &hint) {
        auto *d = DatePicker(shift, name);
        d->setToolTip(hint);
        return d;
    };
    EndOfShiftDate = datePicker(QStringLiteral("EndOfShiftDate"), QStringLiteral("This is the date that will be assigned to all the Invoices in Ledmoor."));
    EnableEndofShiftDate = named(new QCheckBox(QStringLiteral("Enabled specific day for End of shift Invoices"), shift),
                                 QStringLiteral("EnableEndofShiftDate"));
    EnableEndofShiftDate->setToolTip(QStringLiteral(
        "All send invoices will be assigned below date if selected. (Not selected will end of shift invoice on invoice date)"));
    RangeCheck = named(new QCheckBox(QStringLiteral("Enable End of Shift Range"), shift), QStringLiteral("RangeCheck"));
    RangeCheck->setToolTip(QStringLiteral("Only invoices in below range will be send into Ledmoor if selected"));
    RangeBegin = datePicker(QStringLiteral("RangeBegin"), QStringLiteral("This is the Begin date for the Range"));
    RangeEnd = datePicker(QStringLiteral("RangeEnd"), QStringLiteral("This is the end date of the Range"));
    EndOfShiftUserButton = named(new QPushButton(QStringLiteral("End of Shift to LM per User"), shift), QStringLiteral("EndOfShiftUserButton"));
    EndOfShiftUserButton->setToolTip(QStringLiteral("End of shift for User selected on top. (Send POS and Lay Buy Invoices to Ledmoor)"));
    EndOfShiftAllButton = named(new QPushButton(QStringLiteral("End of Shift All Users"), shift), QStringLiteral("EndOfShiftAllButton"));
    EndOfShiftAllButton->setToolTip(QStringLiteral("End of Shift for All users and all branches. (Send POS and Lay Buy Invoices to Ledmoor)"));
    grid->addWidget(EnableEndofShiftDate, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("End of Shift Date:"), shift), 1, 0);
    grid->addWidget(EndOfShiftDate, 1, 1);
    grid->addWidget(RangeCheck, 2, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Begin date"), shift), 3, 0);
    grid->addWidget(RangeBegin, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("End date"), shift), 4, 0);
    grid->addWidget(RangeEnd, 4, 1);
    grid->addWidget(EndOfShiftUserButton, 5, 0);
    grid->addWidget(EndOfShiftAllButton, 5, 1);
    layout->addWidget(shift);

    auto *bottom = new QHBoxLayout;
    SendPurchaseButton = named(new QPushButton(QStringLiteral("Send Purchase Inv to LM"), this), QStringLiteral("SendPurchaseButton"));
    CloseButton = named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("CloseButton"));
    bottom->addWidget(SendPurchaseButton);
    bottom->addStretch(1);
    bottom->addWidget(CloseButton);
    layout->addLayout(bottom);

    connect(StartCashUpButton, &QPushButton::clicked, this, &TCashUpForm::StartCashUpClick);
    connect(AcceptCashUpButton, &QPushButton::clicked, this, &TCashUpForm::AcceptCashUpClick);
    connect(EndOfShiftUserButton, &QPushButton::clicked, this, &TCashUpForm::EndOfShiftUserClick);
    connect(EndOfShiftAllButton, &QPushButton::clicked, this, &TCashUpForm::EndOfShiftAllClick);
    // The check boxes use clicked, which Qt emits for the user's click but not for setChecked.
    // RangeCheckClick can therefore clear its own box after a refusal without being called again.
    connect(RangeCheck, &QCheckBox::clicked, this, &TCashUpForm::RangeCheckClick);
    connect(EnableEndofShiftDate, &QCheckBox::clicked, this, &TCashUpForm::EnableEndofShiftDateClick);
    connect(SendPurchaseButton, &QPushButton::clicked, this, &TCashUpForm::SendPurchaseClick);
    // QDialog::reject calls done, so the Close button and the Escape key both meet the question
    // about an unsaved cash-up there.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TCashUpForm::FormCreate()
{
    const QDate today = QDate::currentDate();
    EndOfShiftDate->setDate(today);
    EndOfShiftDate->setEnabled(false);
    EnableEndofShiftDate->setChecked(false);
    // Reopening drops whatever an earlier use of the shared table left loaded, and last puts the
    // newest end of the table in the linked fields. If this fails, the error is shown and the form
    // still opens.
    RunOrShowError(m_prompt, [&] {
        m_dm.CashUpTable.close();
        m_dm.CashUpTable.open();
        m_dm.CashUpTable.last();
    });
    // Offers the whole current month, from the 1st to daysInMonth, such as 28 or 29 in February.
    // Both fields stay locked until RangeCheck is ticked, but keep their dates.
    RangeBegin->setDate(QDate(today.year(), today.month(), 1));
    RangeEnd->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
    RangeBegin->setEnabled(false);
    RangeEnd->setEnabled(false);

    // A cashier cashes up only themself and sees neither the system's totals nor
    // the differences.
    m_cashier = m_dm.UserRights() < 4;
    RunOrShowError(m_prompt, [&] {
        DBLookupComboBox1->addItems(CashUpUsers(m_dm.database(), m_dm.UserRights(), m_dm.LoginUserName));
    });
    // findText gives -1 when the logged-in user is not in the list; max turns that into 0, so the
    // first entry is selected instead of none.
    DBLookupComboBox1->setCurrentIndex(std::max(0, DBLookupComboBox1->findText(m_dm.LoginUserName)));
    // For a cashier the counted group is hidden just until StartCashUpClick shows it; nothing in
    // this form brings the other two back.
    RealTotals->setVisible(!m_cashier);
    CountedTotals->setVisible(!m_cashier);
    Differences->setVisible(!m_cashier);
    if (m_cashier) {
        // EndOfShiftForAllUsers refuses rights below 4 as well, so the limit holds there even if
        // this button is enabled.
        EndOfShiftAllButton->setEnabled(false);
        EndOfShiftDate->setEnabled(false);
    }
    // Without the ledger folder nothing can be posted, so the three sending buttons go grey while
    // cashing up still works. The folder is tested just here; if it turns up later, the form has
    // to be created anew.
    if (!QFileInfo(m_dm.settings().readString(Keys::LMPath)).isDir()) {
        EndOfShiftUserButton->setEnabled(false);
        EndOfShiftAllButton->setEnabled(false);
        SendPurchaseButton->setEnabled(false);
    }
    // Locks the counted fields, which buildControls created as editable.
    setStarted(std::nullopt);
}

// Goes by the state of the table and not by m_start, so it also reports a row that was put into
// Insert or Edit without StartCashUpClick. Code that needs the start data must test m_start as
// well, as AcceptCashUpClick does.
bool TCashUpForm::started() const
{
    const QString state = m_dm.CashUpState();
    return state == QLatin1String("Insert") || state == QLatin1String("Edit");
}

// Only a started cash-up takes counted amounts.
void TCashUpForm::setStarted(std::optional<CashUpStart> start)
{
    // Stored before the loop, which reads m_start to decide between locked and editable.
    m_start = std::move(start);
    for (FieldLink *l : std::as_const(m_countedLinks))
        l->setReadOnly(!m_start);
}

// Takes the system totals for the chosen user and lays them out in a new, unsaved row for
// counting. An empty selection, an open cash-up or a no to the question ends it before anything
// changes. Nothing is stored here; that is left to AcceptCashUpClick.
void TCashUpForm::StartCashUpClick()
{
    const QString user = DBLookupComboBox1->currentText();
    if (user.isEmpty())
        return;
    if (started()) {
        m_prompt.tell(QStringLiteral("Accept Cash Up First!"));
        return;
    }
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to do cash up for user ") + user))
        return;
    CountedTotals->setVisible(true);
    // A drawer that does not open is reported; the count goes on without it.
    RunOrShowError(m_prompt, [&] {
        KickDrawer(m_dm.settings());
    });
    // Caught here and not through RunOrShowError because the half-filled row has to be cancelled
    // before the error is shown. Otherwise started() would stay true and block the next attempt.
    try {
        CashUpStart start = StartCashUp(m_dm.database(), user, m_dm.settings().readString(Keys::OtherDescr), TodayCode());
        Dataset &t = m_dm.CashUpTable;
        // From here the table is in Insert state and started() is true, so each way out has to
        // either cancel the row or go on to setStarted.
        t.append();
        t.setValue(QStringLiteral("Date"), start.date);
        t.setValue(QStringLiteral("User"), user);
        t.setValue(QStringLiteral("RealCashTotal"), start.totals.cash.toString());
        t.setValue(QStringLiteral("RealCreditCardTotal"), start.totals.creditCard.toString());
        t.setValue(QStringLiteral("RealChequesTotal"), start.totals.cheques.toString());
        t.setValue(QStringLiteral("RealOtherTotal"), start.totals.other.toString());
        t.setValue(QStringLiteral("TotalInvoices"), start.totals.invoices);
        // Kinds the user leaves untouched are then accepted as 0.00 and not as empty values.
        for (const char *f : {"CountCashTotal", "CountCreditCardTotal", "CountChequesTotal", "CountOtherTotal"})
            t.setValue(QLatin1String(f), QStringLiteral("0.00"));
        // Tested after the row is filled, so the row must be cancelled again. m_start is still
        // unset at this point, which leaves the counted fields locked.
        if (start.totals.isZero()) {
            m_prompt.tell(QStringLiteral("There is nothing to cashup!"));
            t.cancel();
            return;
        }
        // Unlocks the counted fields, so it comes before the focus moves to the first of them.
        // start is moved from here and must not be read afterwards.
        setStarted(std::move(start));
        CountCashEdit->setFocus();
        CountCashEdit->selectAll();
    } catch (const MostrelError &e) {
        m_dm.CashUpTable.cancel();
        m_prompt.error(e.message());
    }
}

// Stores the counted cash-up. It needs both an open row, which holds the counted amounts, and
// m_start, which holds what StartCashUp returned; if either is absent the click does nothing.
void TCashUpForm::AcceptCashUpClick()
{
    if (!started() || !m_start)
        return;
    Dataset &t = m_dm.CashUpTable;
    // The leading :: picks the type, since inside this class the plain name means the group box.
    const ::CountedTotals counted{t.money(QStringLiteral("CountCashTotal")), t.money(QStringLiteral("CountCreditCardTotal")),
                                t.money(QStringLiteral("CountChequesTotal")), t.money(QStringLiteral("CountOtherTotal"))};
    // On an error nothing was saved; the counted amounts stay to try again.
    RunOrShowError(m_prompt, [&] {
        // AcceptCashUp does the storing from m_start and the counted amounts; the row in the table
        // is not posted. If it throws, the lines below are skipped, so the row and m_start both
        // survive for another try.
        const Refusable<qlonglong> nr = AcceptCashUp(m_dm.database(), *m_start, counted, CashUpTimeStamp(QDateTime::currentDateTime()),
                                                     TodayCode(), m_dm.settings().readString(Keys::OtherDescr));
        // Done for a refusal as well as for success: the working row has served its purpose, and
        // after a refusal the user has to start again. Posting it instead of cancelling would put
        // the cash-up into the table a second time.
        t.cancel();
        setStarted(std::nullopt);
        if (!nr) {
            m_prompt.tell(nr.refusal());
            return;
        }
        // The stored row is not yet in the loaded data, so the table is read again before the new
        // number is looked up and shown.
        t.requery();
        t.locate(QStringLiteral("Nr"), *nr);
    });
}

// Gathers rights, state and options at the moment of the click. The dates are copied even when
// their boxes are off, so a reader has to test range or specificDay before using them.
EndOfShiftRequest TCashUpForm::endOfShiftRequest() const
{
    EndOfShiftRequest r;
    r.rights = m_dm.UserRights();
    r.cashUpStarted = started();
    r.options.specificDay = EnableEndofShiftDate->isChecked();
    r.options.day = EndOfShiftDate->date();
    r.options.range = RangeCheck->isChecked();
    r.options.rangeBegin = RangeBegin->date();
    r.options.rangeEnd = RangeEnd->date();
    return r;
}

void TCashUpForm::EndOfShiftUserClick()
{
    RunOrShowError(m_prompt, [&] {
        // The user comes from the box at the top, the same one that StartCashUpClick uses.
        // Refusals and the question are handled in EndOfShiftForUser; this wrapper just shows
        // errors.
        EndOfShiftForUser({m_dm.database(), m_dm.settings(), m_lm, m_prompt, m_errors}, DBLookupComboBox1->currentText(),
                          endOfShiftRequest());
    });
}

void TCashUpForm::EndOfShiftAllClick()
{
    RunOrShowError(m_prompt, [&] {
        EndOfShiftForAllUsers({m_dm.database(), m_dm.settings(), m_lm, m_prompt, m_errors}, endOfShiftRequest());
    });
}

// The box has already changed when this runs, so isChecked gives the new state. Ticking needs
// admission, unticking does not. After a refusal the box is cleared and the date fields remain
// locked, as they were before the click.
void TCashUpForm::RangeCheckClick()
{
    if (RangeCheck->isChecked() && !m_dm.Admit(kScreen, QStringLiteral("Enable End of Shift Range"), m_prompt)) {
        RangeCheck->setChecked(false);
        return;
    }
    RangeBegin->setEnabled(RangeCheck->isChecked());
    RangeEnd->setEnabled(RangeCheck->isChecked());
}

void TCashUpForm::EnableEndofShiftDateClick()
{
    EndOfShiftDate->setEnabled(EnableEndofShiftDate->isChecked());
}

// Sends purchase invoices with the same range box and dates that limit the end of shift, so a
// range ticked for one applies to the other too. The specific day is not passed on.
void TCashUpForm::SendPurchaseClick()
{
    if (!m_dm.Admit(kScreen, QStringLiteral("Send Purchase Inv to LM"), m_prompt))
        return;
    PurchaseRunOptions options;
    options.range = RangeCheck->isChecked();
    options.begin = RangeBegin->date();
    options.end = RangeEnd->date();
    RunOrShowError(m_prompt, [&] {
        PostPurchasesToLedger({m_dm.database(), m_dm.settings(), m_lm, m_prompt, m_errors}, m_dm.UserRights(), options);
    });
}

// Closing the dialog passes through here. Answering no returns without calling the base class,
// which keeps the dialog open with the cash-up intact. Otherwise the unsaved row is cancelled
// before the shared table is closed.
void TCashUpForm::done(int result)
{
    if (started()) {
        if (!m_prompt.ask(QStringLiteral("Do you want to exit without saving?")))
            return;
        m_dm.CashUpTable.cancel();
        setStarted(std::nullopt);
    }
    m_dm.CashUpTable.close();
    QDialog::done(result);
}
