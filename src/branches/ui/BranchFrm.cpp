/*
 * Shows and edits the records of the data module's BranchTable in a dialog. The edits are tied to
 * BranchSource by field links, so moving, searching and inserting act on the table and not on the
 * widgets. The constructor opens the table and the destructor closes it. Edit and Insert unlock
 * the address fields, and Save posts a pending change and locks them again. Work on the database
 * runs through RunOrShowError, and refusals from the branch functions are told through the prompt.
 */
#include "BranchFrm.h"

#include "branches/BranchRecords.h"
#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/ui/FieldLink.h"
#include "core/ui/Named.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Builds the widgets first, then the connections, and opens the table last, when the field links
// are in place. dm and prompt are kept as references and must outlive the window.
TBranchForm::TBranchForm(TDataForm2 &dm, Prompt &prompt, QWidget *parent) : QDialog(parent), m_dm(dm), m_prompt(prompt)
{
    setObjectName(QStringLiteral("BranchForm"));
    setWindowTitle(QStringLiteral("Branch Setup"));
    auto *layout = new QVBoxLayout(this);
    MainMenu1 = named(new QMenuBar(this), QStringLiteral("MainMenu1"));
    QMenu *editMenu = MainMenu1->addMenu(QStringLiteral("Edit"));
    DeleteAllInvoices1 = editMenu->addAction(QStringLiteral("Delete All invoices and lay buys for this branch"));
    DeleteAllInvoices1->setObjectName(QStringLiteral("DeleteAllInvoices1"));
    connect(DeleteAllInvoices1, &QAction::triggered, this, &TBranchForm::DeleteAllInvoices1Click);
    layout->setMenuBar(MainMenu1);

    auto *search = new QGroupBox(QStringLiteral("Search for Branch"), this);
    auto *sl = new QHBoxLayout(search);
    JvEdit1 = named(new QLineEdit(search), QStringLiteral("JvEdit1"));
    Button1 = named(new QPushButton(QStringLiteral("Branch Name"), search), QStringLiteral("Button1"));
    Button2 = named(new QPushButton(QStringLiteral("Branch No"), search), QStringLiteral("Button2"));
    sl->addWidget(JvEdit1);
    sl->addWidget(Button1);
    sl->addWidget(Button2);
    layout->addWidget(search);

    auto *detail = new QGroupBox(QStringLiteral("Branch Detail"), this);
    auto *form = new QFormLayout(detail);
    // Makes one labelled edit and ties it to the branch source. The name serves twice, as the
    // widget's object name and as the database field, so it must match the column. The edit comes
    // in as a reference to the member pointer, which is how the member gets set.
    const auto field = [&](QLineEdit *&edit, const QString &name, const QString &label) {
        edit = named(new QLineEdit(detail), name);
        form->addRow(label, edit);
        return new FieldLink(edit, &m_dm.BranchSource, name);
    };
    // These are the links that setEditable switches together.
    m_seven << field(Name, QStringLiteral("Name"), QStringLiteral("Branch Name:"))
            << field(Contact, QStringLiteral("Contact"), QStringLiteral("Contact:"))
            << field(Adr1, QStringLiteral("Adr1"), QStringLiteral("Adr:")) << field(Adr2, QStringLiteral("Adr2"), QString())
            << field(Adr3, QStringLiteral("Adr3"), QString()) << field(PCode, QStringLiteral("PCode"), QString())
            << field(Tel, QStringLiteral("Tel"), QStringLiteral("Tel:"));
    // The number is shown but cannot be typed; Save and the search use it to find the record
    // again.
    FieldLink *nr = field(Nr, QStringLiteral("Nr"), QStringLiteral("Branch No:"));
    nr->setReadOnly(true);
    // This link is not kept in m_seven, so setEditable leaves it as it is.
    field(StartInvNo, QStringLiteral("StartInvNo"), QStringLiteral("Branch Inv No start:"));
    layout->addWidget(detail);

    auto *buttons = new QHBoxLayout;
    PriorButton = named(new QPushButton(QStringLiteral("<"), this), QStringLiteral("PriorButton"));
    NextButton = named(new QPushButton(QStringLiteral(">"), this), QStringLiteral("NextButton"));
    Button3 = named(new QPushButton(QStringLiteral("Save"), this), QStringLiteral("Button3"));
    Button4 = named(new QPushButton(QStringLiteral("Edit"), this), QStringLiteral("Button4"));
    Button5 = named(new QPushButton(QStringLiteral("Insert"), this), QStringLiteral("Button5"));
    Button6 = named(new QPushButton(QStringLiteral("Transfer Branch Stock"), this), QStringLiteral("Button6"));
    CloseButton = named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("CloseButton"));
    for (QPushButton *b : {PriorButton, NextButton, Button3, Button4, Button5, Button6, CloseButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &TBranchForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TBranchForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TBranchForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TBranchForm::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TBranchForm::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TBranchForm::Button6Click);
    connect(PriorButton, &QPushButton::clicked, this, [this] { RunOrShowError(m_prompt, [this] { m_dm.BranchTable.prior(); }); });
    connect(NextButton, &QPushButton::clicked, this, [this] { RunOrShowError(m_prompt, [this] { m_dm.BranchTable.next(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

    // findChildren sees just the buttons that exist by now, so this loop must stay below the last
    // one created.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false); // Enter in a grid or an edit must not press a button
    RunOrShowError(m_prompt, [this] { m_dm.BranchTable.open(); });
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The table belongs to the data module, which outlives this window, so what the constructor opened
// is closed here.
TBranchForm::~TBranchForm()
{
    m_dm.BranchTable.close();
}

// Until a callable is set, Button6Click returns without doing anything.
void TBranchForm::setTransferScreen(std::function<void(qlonglong, const QString &, QWidget *)> open)
{
    m_transfers = std::move(open);
}

void TBranchForm::setEditable(bool editable)
{
    for (FieldLink *link : m_seven)
        link->setReadOnly(!editable);
}

// Looks the branch up in the database first and then moves the open table to the number found.
// Field 0 searches by name, any other value by number.
void TBranchForm::find(int field)
{
    RunOrShowError(m_prompt, [&] {
        const Refusable<qlonglong> nr = FindBranch(m_dm.database(), field == 0 ? BranchField::Name : BranchField::Number, JvEdit1->text());
        // A refused search tells its reason and leaves the current record where it was.
        if (!nr) {
            m_prompt.tell(nr.refusal());
            return;
        }
        m_dm.BranchTable.locate(QStringLiteral("Nr"), *nr);
    });
}

void TBranchForm::Button1Click()
{
    find(0);
}

void TBranchForm::Button2Click()
{
    find(1);
}

// Posts a pending change, rereads the table and returns to the same branch.
void TBranchForm::Button3Click()
{
    RunOrShowError(m_prompt, [this] {
        Dataset &b = m_dm.BranchTable;
        // With no edit or insert under way there is nothing to post, and the click just locks the
        // fields.
        if (b.state() == Dataset::State::Edit || b.state() == Dataset::State::Insert) {
            b.post();
            // The number is taken after the post, when a new record has been stored, and before
            // the requery, which reads the rows anew and may lose the position.
            const qlonglong nr = b.integer(QStringLiteral("Nr"));
            b.requery();
            b.locate(QStringLiteral("Nr"), nr);
        }
    });
    // Stands outside the block above, so the fields are locked also when nothing was pending.
    setEditable(false);
}

// Unlocks the fields and puts the cursor in the name; the table's own state is not changed here.
void TBranchForm::Button4Click()
{
    setEditable(true);
    Name->setFocus();
}

// Starts a new record with its defaults and unlocks the fields. Nothing is stored until Save posts
// it.
void TBranchForm::Button5Click()
{
    RunOrShowError(m_prompt, [this] {
        Dataset &b = m_dm.BranchTable;
        // The append comes first, since the values below must land in the new record and not in
        // the branch shown before.
        b.append();
        b.setValue(QStringLiteral("Created"), TodayCode());
        b.setValue(QStringLiteral("LastSync"), 0);
        b.setValue(QStringLiteral("StartInvNo"), 1);
    });
    setEditable(true);
    Name->setFocus();
}

// Hands the current branch's number and name to the transfer screen, with this window as its
// parent.
void TBranchForm::Button6Click()
{
    const Dataset &b = m_dm.BranchTable;
    // A branch without a number, such as one not yet saved, has nothing that transfers could be
    // tied to, so the click is ignored.
    if (!m_transfers || !b.isActive() || b.currentRow() < 0 || b.isNull(QStringLiteral("Nr")))
        return;
    RunOrShowError(m_prompt, [&] { m_transfers(b.integer(QStringLiteral("Nr")), b.text(QStringLiteral("Name")), this); });
}

// Passes the current branch to the deleting run. This slot asks nothing itself but hands the
// prompt on with the number.
void TBranchForm::DeleteAllInvoices1Click()
{
    const Dataset &b = m_dm.BranchTable;
    if (!b.isActive() || b.currentRow() < 0)
        return;
    // A record being inserted has no number yet (read as 0, the head office's own).
    const QVariant nr = b.state() == Dataset::State::Insert ? QVariant() : b.value(QStringLiteral("Nr"));
    RunOrShowError(m_prompt, [&] {
        // The count of deleted documents is not shown; just a refusal is told.
        const Refusable<int> deleted = DeleteBranchDocuments(m_dm.database(), nr, m_prompt);
        if (!deleted)
            m_prompt.tell(deleted.refusal());
    });
}
