/*
 * Builds the setup window and keeps its controls in step with three stores: the settings file, the
 * database tables and two text files in the start folder. The constructor creates the controls
 * first and then connects them, so that from then on a change to an option is written to the
 * settings at once, with no OK step. Showing the window refills it from those stores while
 * m_filling holds the writes back. Users and the last invoice numbers go through datasets instead,
 * and the receipt heading and footer are saved by their own buttons. Closing settles edits still
 * open in the datasets and returns the user table to the row it was on when the window opened.
 */
#include "UserFrm.h"

#include "core/ui/DBGrid.h"
#include "core/ui/FieldLink.h"
#include "core/ui/Named.h"

#include "core/DataFrm.h"
#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/Passwords.h"
#include "core/Ping.h"
#include "core/Prompt.h"
#include "core/UserImport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Counts from 1 up to and including last: numbered("COM", 3) gives COM1, COM2, COM3. A last of 0
// gives an empty list.
QStringList numbered(const QString &prefix, int last)
{
    QStringList items;
    for (int i = 1; i <= last; ++i)
        items << prefix + QString::number(i);
    return items;
}

// An edit wide enough to show the longest value it is meant for in full.
void fitFor(QLineEdit *edit, const QString &longest)
{
    // The frame and the edit's own margins around the text.
    constexpr int kAround = 16;
    // Measured with the font the edit has at this moment; a larger font set later would need a new
    // call.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(longest) + kAround);
}

// The users grid as wide as its columns (and a vertical scroll bar), so no column hides.
void fitColumns(DBGrid *grid)
{
    // Starts with what surrounds the columns: the frame on both sides and room for the vertical
    // scroll bar, so that the bar does not cover the last column when it appears.
    int width = 2 * grid->frameWidth() + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        width += grid->columnWidth(c);
    grid->setMinimumWidth(width);
    // The horizontal bar can be off because the minimum width just set holds every column. The
    // fixed header below belongs to this: a column dragged wider would push others out of sight
    // with no means to scroll to them.
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

} // namespace

// The order of the two calls matters. bindSettings() connects to controls that buildControls()
// creates, and the starting values set there, such as font size 10, raise their change signals
// before anything listens, so they are not written over the stored settings.
TUserForm::TUserForm(TDataForm2 &dm, TDataForm &hq, Prompt &prompt, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_hq(hq), m_prompt(prompt)
{
    setObjectName(QStringLiteral("UserForm"));
    setWindowTitle(QStringLiteral("Setup"));
    buildControls();
    bindSettings();
}

void TUserForm::buildControls()
{
    // The groups scroll as a whole where the desk is smaller than they need:
    // no control is ever squeezed below what its value needs.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    SetupScroll = named(new QScrollArea(this), QStringLiteral("SetupScroll"));
    // Lets the content widget grow with the window; when the window is smaller than the content
    // needs, the area scrolls instead of shrinking it.
    SetupScroll->setWidgetResizable(true);
    SetupScroll->setFrameShape(QFrame::NoFrame);
    auto *content = named(new QWidget(SetupScroll), QStringLiteral("SetupContent"));
    SetupScroll->setWidget(content);
    outer->addWidget(SetupScroll);
    auto *grid = new QGridLayout(content);

    // Users
    auto *users = new QGroupBox(QStringLiteral("Users"), this);
    auto *usersLayout = new QGridLayout(users);
    UserGrid = named(new DBGrid(&m_dm.UserSource,
                                {{QStringLiteral("Nr"), QString(), 40, true},
                                 {QStringLiteral("UserName"), QString(), 160},
                                 {QStringLiteral("Rights"), QString(), 50}},
                                users),
                     QStringLiteral("UserGrid"));
    UserGrid->verticalHeader()->hide();
    fitColumns(UserGrid);
    // Another user chosen, by a click or the arrow keys: a password typed for the last one is not kept.
    connect(UserGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { UserGridCellClick(); });
    // A click on the row that is already current does not change the current row, so the
    // connection above stays silent for it. This one clears the password edits in that case too;
    // running both for one click does no harm.
    connect(UserGrid, &DBGrid::clicked, this, &TUserForm::UserGridCellClick);
    connect(UserGrid, &DBGrid::editRefused, this, [this](const QString &m) { m_prompt.error(m); });
    auto *legend = new QLabel(QStringLiteral("Rights\n\n3 - POS\n4 - POS Manager\n5 - Everything"), users);
    InsertButton = named(new QPushButton(QStringLiteral("Insert"), users), QStringLiteral("InsertButton"));
    SaveButton = named(new QPushButton(QStringLiteral("Save"), users), QStringLiteral("SaveButton"));
    DeleteUserButton = named(new QPushButton(QStringLiteral("Delete User"), users), QStringLiteral("DeleteUserButton"));
    SetPasswordButton = named(new QPushButton(QStringLiteral("Set Password:"), users), QStringLiteral("SetPasswordButton"));
    PassEdit = named(new QLineEdit(users), QStringLiteral("PassEdit"));
    RetypeEdit = named(new QLineEdit(users), QStringLiteral("RetypeEdit"));
    PassEdit->setEchoMode(QLineEdit::Password);
    RetypeEdit->setEchoMode(QLineEdit::Password);
    PassEdit->setPlaceholderText(QStringLiteral("Password"));
    RetypeEdit->setPlaceholderText(QStringLiteral("Retype Password"));
    // The grid spans rows 0 to 5 of the first column, beside the legend and the three buttons. The
    // password controls therefore begin at row 6; another button beside the grid still has rows 4
    // and 5 free.
    usersLayout->addWidget(UserGrid, 0, 0, 6, 1);
    usersLayout->addWidget(legend, 0, 1);
    usersLayout->addWidget(InsertButton, 1, 1);
    usersLayout->addWidget(SaveButton, 2, 1);
    usersLayout->addWidget(DeleteUserButton, 3, 1);
    usersLayout->addWidget(SetPasswordButton, 6, 0);
    usersLayout->addWidget(PassEdit, 7, 0);
    usersLayout->addWidget(RetypeEdit, 8, 0);
    connect(InsertButton, &QPushButton::clicked, this, &TUserForm::InsertClick);
    connect(SaveButton, &QPushButton::clicked, this, &TUserForm::SaveClick);
    connect(DeleteUserButton, &QPushButton::clicked, this, &TUserForm::DeleteUserClick);
    connect(SetPasswordButton, &QPushButton::clicked, this, &TUserForm::SetPasswordClick);

    // Receipt options
    auto *receipt = new QGroupBox(QStringLiteral("Receipt Options"), this);
    auto *rForm = new QFormLayout(receipt);
    ComportCombo = named(new QComboBox(receipt), QStringLiteral("ComportCombo"));
    // These captions are also the stored values: bindSettings() writes the chosen text and fill()
    // looks it up again. Changing a caption means a value saved earlier is no longer found and the
    // box shows no choice.
    ComportCombo->addItems(QStringList{QStringLiteral("Driver Receipt"), QStringLiteral("Driver A4")}
                           + numbered(QStringLiteral("COM"), 20) + numbered(QStringLiteral("LPT"), 4));
    PrinterCombo = named(new QComboBox(receipt), QStringLiteral("PrinterCombo"));
    PrinterCombo->addItems({QStringLiteral("EPSON"), QStringLiteral("Serial Drawer")});
    SerialComCombo = named(new QComboBox(receipt), QStringLiteral("SerialComCombo"));
    SerialComCombo->addItems(numbered(QStringLiteral("COM"), 20));
    InvoiceItemsCombo = named(new QComboBox(receipt), QStringLiteral("InvoiceItemsCombo"));
    InvoiceItemsCombo->addItems({QStringLiteral("Standard"), QStringLiteral("Comment Cat")});
    FooterFontSizeEdit = named(new QSpinBox(receipt), QStringLiteral("FooterFontSizeEdit"));
    // The range comes before the value here and below, since a spin box clamps a value to the
    // range it has at that time. The same clamp applies when fill() loads a setting: a line count
    // of 250 would show as 200, while the file keeps 250 until the user changes the box.
    FooterFontSizeEdit->setRange(1, 72);
    FooterFontSizeEdit->setValue(10);
    A4InvLineCountEdit = named(new QSpinBox(receipt), QStringLiteral("A4InvLineCountEdit"));
    A4InvLineCountEdit->setRange(1, 200);
    A4InvLineCountEdit->setValue(27);
    A4InvBottomStartEdit = named(new QDoubleSpinBox(receipt), QStringLiteral("A4InvBottomStartEdit"));
    // Decimals are set before range and value because the box rounds both to the decimals in
    // force. One decimal matches the step of 0.1.
    A4InvBottomStartEdit->setDecimals(1);
    A4InvBottomStartEdit->setRange(0, 30);
    A4InvBottomStartEdit->setSingleStep(0.1);
    A4InvBottomStartEdit->setValue(8.5);
    HeadingMemo = named(new QPlainTextEdit(receipt), QStringLiteral("HeadingMemo"));
    HeadingMemo->setToolTip(QStringLiteral("Receipt Heading Space"));
    HeadingMemo->setMaximumHeight(80);
    FooterMemo = named(new QPlainTextEdit(receipt), QStringLiteral("FooterMemo"));
    FooterMemo->setMaximumHeight(60);
    SaveHeadingButton = named(new QPushButton(QStringLiteral("Save Heading"), receipt), QStringLiteral("SaveHeadingButton"));
    SaveFooterButton = named(new QPushButton(QStringLiteral("Save Footer"), receipt), QStringLiteral("SaveFooterButton"));
    KickDrawerButton = named(new QPushButton(QStringLiteral("Test Kick Drawer"), receipt), QStringLiteral("KickDrawerButton"));
    rForm->addRow(QStringLiteral("Printer receipt select:"), ComportCombo);
    rForm->addRow(QStringLiteral("Printer drawer Select:"), PrinterCombo);
    rForm->addRow(QStringLiteral("Serial Drawer Com:"), SerialComCombo);
    rForm->addRow(QStringLiteral("Invoice Items:"), InvoiceItemsCombo);
    rForm->addRow(QStringLiteral("Footer Font Size:"), FooterFontSizeEdit);
    rForm->addRow(QStringLiteral("A4 Inv Line Count:"), A4InvLineCountEdit);
    rForm->addRow(QStringLiteral("A4 Inv Bottom start:"), A4InvBottomStartEdit);
    rForm->addRow(HeadingMemo);
    rForm->addRow(SaveHeadingButton);
    rForm->addRow(FooterMemo);
    rForm->addRow(SaveFooterButton);
    rForm->addRow(KickDrawerButton);
    connect(SaveHeadingButton, &QPushButton::clicked, this, &TUserForm::SaveHeadingClick);
    connect(SaveFooterButton, &QPushButton::clicked, this, &TUserForm::SaveFooterClick);
    connect(KickDrawerButton, &QPushButton::clicked, this, [this] {
        // Without a drawer callback the button does nothing. With one, an error it raises is shown
        // to the user and the window stays usable.
        if (!m_kickDrawer)
            return;
        RunOrShowError(m_prompt, [&] { m_kickDrawer(); });
    });

    // Standard options
    auto *standard = new QGroupBox(QStringLiteral("Standard Options"), this);
    auto *sForm = new QFormLayout(standard);
    ShowAdditionsCheck = named(new QCheckBox(QStringLiteral("Show POS Additions"), standard), QStringLiteral("ShowAdditionsCheck"));
    BarcodetypeCheck = named(new QCheckBox(QStringLiteral("Activate 2 column Barcode Printing"), standard), QStringLiteral("BarcodetypeCheck"));
    BarcodepriceCheck = named(new QCheckBox(QStringLiteral("Don't show Barcode Price"), standard), QStringLiteral("BarcodepriceCheck"));
    NegQtyCheck = named(new QCheckBox(QStringLiteral("Disallow Negative Qty"), standard), QStringLiteral("NegQtyCheck"));
    CurrentUserCheck = named(new QCheckBox(QStringLiteral("Show only User"), standard), QStringLiteral("CurrentUserCheck"));
    OtherDescrEdit = named(new QLineEdit(standard), QStringLiteral("OtherDescrEdit"));
    CommentDescrEdit = named(new QLineEdit(standard), QStringLiteral("CommentDescrEdit"));
    MinimumMarkupEdit = named(new QSpinBox(standard), QStringLiteral("MinimumMarkupEdit"));
    // 0 lies inside the range on purpose: it is the "Off" named in the label, and 1 to 199 are
    // real percentages.
    MinimumMarkupEdit->setRange(0, 199);
    VatEdit = named(new QDoubleSpinBox(standard), QStringLiteral("VatEdit"));
    VatEdit->setDecimals(2);
    VatEdit->setRange(0, 100);
    LastInvNoEdit = named(new QLineEdit(standard), QStringLiteral("LastInvNoEdit"));
    LastPurchaseInvNoEdit = named(new QLineEdit(standard), QStringLiteral("LastPurchaseInvNoEdit"));
    for (QCheckBox *c : {ShowAdditionsCheck, BarcodetypeCheck, BarcodepriceCheck, NegQtyCheck, CurrentUserCheck}) {
        c->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // a click beside the text is no click on the box
        sForm->addRow(c);
    }
    sForm->addRow(QStringLiteral("Other Payment Description:"), OtherDescrEdit);
    sForm->addRow(QStringLiteral("Comment Description:"), CommentDescrEdit);
    sForm->addRow(QStringLiteral("Minimum Markup % (1 - 199, 0=Off):"), MinimumMarkupEdit);
    sForm->addRow(QStringLiteral("Vat %"), VatEdit);
    sForm->addRow(QStringLiteral("Last Inv No:"), LastInvNoEdit);
    sForm->addRow(QStringLiteral("Last Purchase Inv No:"), LastPurchaseInvNoEdit);
    // The two invoice numbers are tied to the database through GlobalSource, not to the settings
    // file. That is why bindSettings() and fill() do not mention them, and why done() has to post
    // an edit left open on GlobalTable.
    new FieldLink(LastInvNoEdit, &m_dm.GlobalSource, QStringLiteral("InvNo"));
    new FieldLink(LastPurchaseInvNoEdit, &m_dm.GlobalSource, QStringLiteral("PurchaseInvNo"));

    // Lay-buys
    auto *laybuy = new QGroupBox(QStringLiteral("Lay Buy Settings"), this);
    auto *lForm = new QFormLayout(laybuy);
    LayBuyEnableCheck = named(new QCheckBox(QStringLiteral("Enable Lay Buy"), laybuy), QStringLiteral("LayBuyEnableCheck"));
    DepositEdit = named(new QLineEdit(laybuy), QStringLiteral("DepositEdit"));
    TermEdit = named(new QLineEdit(laybuy), QStringLiteral("TermEdit"));
    LayBuyEnableCheck->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lForm->addRow(LayBuyEnableCheck);
    lForm->addRow(QStringLiteral("Deposit %:"), DepositEdit);
    lForm->addRow(QStringLiteral("Lay Buy Term (Months):"), TermEdit);

    // Branch
    auto *branch = new QGroupBox(QStringLiteral("Branch Settings"), this);
    auto *bForm = new QFormLayout(branch);
    HQAddressEdit = named(new QLineEdit(branch), QStringLiteral("HQAddressEdit"));
    HQAddressEdit->setToolTip(QStringLiteral("The head office's server, or its cluster's nodes separated by commas, "
                                             "each with an optional port: 10.0.0.5,10.0.0.6,10.0.0.7:3307"));
    BranchNoEdit = named(new QLineEdit(branch), QStringLiteral("BranchNoEdit"));
    TestConnectionButton = named(new QPushButton(QStringLiteral("Test Connection"), branch), QStringLiteral("TestConnectionButton"));
    TestConnectionButton->setToolTip(QStringLiteral("Test Connection"));
    ImportUsersButton = named(new QPushButton(QStringLiteral("Import Users from Hq"), branch), QStringLiteral("ImportUsersButton"));
    LedmoorSetupButton = named(new QPushButton(QStringLiteral("Ledmoor Setup"), branch), QStringLiteral("LedmoorSetupButton"));
    bForm->addRow(QStringLiteral("HQ Address:"), HQAddressEdit);
    bForm->addRow(QStringLiteral("HQ Assigned Branch No:"), BranchNoEdit);
    bForm->addRow(TestConnectionButton);
    bForm->addRow(ImportUsersButton);
    bForm->addRow(LedmoorSetupButton);
    connect(TestConnectionButton, &QPushButton::clicked, this, &TUserForm::PingHeadOffice);
    connect(ImportUsersButton, &QPushButton::clicked, this, &TUserForm::ImportUsersClick);
    connect(LedmoorSetupButton, &QPushButton::clicked, this, [this] {
        // The setup callback is optional; while none is set the button has no effect.
        if (m_ledmoorSetup)
            m_ledmoorSetup();
    });

    // Mail
    auto *mail = new QGroupBox(QStringLiteral("E Mail setup"), this);
    auto *mForm = new QFormLayout(mail);
    SmtpServerEdit = named(new QLineEdit(mail), QStringLiteral("SmtpServerEdit"));
    FromEmailEdit = named(new QLineEdit(mail), QStringLiteral("FromEmailEdit"));
    mForm->addRow(QStringLiteral("Smtp server:"), SmtpServerEdit);
    mForm->addRow(QStringLiteral("From:"), FromEmailEdit);

    // Enter in an edit must not press "Insert" or another button of the window.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);

    // Values that must show in full: addresses, numbers, the descriptions printed.
    fitFor(HQAddressEdit, QStringLiteral("255.255.255.255"));
    fitFor(SmtpServerEdit, QStringLiteral("smtp.mailserver.co.za"));
    fitFor(FromEmailEdit, QStringLiteral("accounts@shopname.co.za"));
    // Ten digits, the longest number these two edits are sized for. This sets a width only and
    // does not limit what can be typed.
    fitFor(LastInvNoEdit, QStringLiteral("4294967295"));
    fitFor(LastPurchaseInvNoEdit, QStringLiteral("4294967295"));
    fitFor(OtherDescrEdit, QStringLiteral("Other Payment"));
    fitFor(CommentDescrEdit, QStringLiteral("Comment"));

    // Three columns: users with the branch and mail settings under them; the
    // receipt options; the standard options with the lay-buy settings.
    grid->addWidget(users, 0, 0);
    // Adding a group to this grid also makes it a child of the scrolled content widget, although
    // it was created with the window as parent. A group left out of the grid would stay outside
    // the scroll area.
    grid->addWidget(branch, 1, 0);
    grid->addWidget(mail, 2, 0);
    // Spans all three rows, so the tall receipt group does not stretch the users group beside it.
    grid->addWidget(receipt, 0, 1, 3, 1);
    grid->addWidget(standard, 0, 2);
    grid->addWidget(laybuy, 1, 2, 2, 1);
    // Row 3 and column 3 hold nothing. Giving them the stretch sends spare space there, so the
    // groups stay together at the top left when the window is larger than they need.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(3, 1);
}

// Works out size and position afresh each time the window is opened, so it follows a main window
// that was moved or resized in between. It needs SetupScroll and its content to exist already.
void TUserForm::fitToDesk()
{
    // Within the main window (the desk it is opened over), else the screen; as
    // large as the groups need, scrolling where the desk is smaller.
    QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // The thickness of title bar and borders, taken as the difference between outer and inner
    // size. It is zero as long as the window has not been framed.
    QSize frame = frameGeometry().size() - geometry().size();
    if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr; owner && owner->isVisible()) {
        // Intersecting keeps only the part of the main window that lies on the screen, so a main
        // window hanging over the edge does not pull this one out of view.
        area = area.intersected(owner->geometry());
        // Not framed yet before it is first shown: the main window's frame tells how thick it will be.
        if (frame.isEmpty())
            frame = owner->frameGeometry().size() - owner->geometry().size();
    }
    // resize() takes the inner size, without the frame, so the frame has to come off the available
    // area first.
    const QSize room = area.size() - frame;
    // Both scroll bars are added to what the groups need. Otherwise a bar shown for one direction
    // would take space from the other and force a second bar.
    const QSize wanted = SetupScroll->widget()->sizeHint() + QSize(SetupScroll->verticalScrollBar()->sizeHint().width(),
                                                                 SetupScroll->horizontalScrollBar()->sizeHint().height());
    // Each direction is limited by itself: groups wanting 1100 x 600 in a room of 1000 x 700 give
    // a window of 1000 x 600, which scrolls sideways only.
    resize(std::min(wanted.width(), room.width()), std::min(wanted.height(), room.height()));
    // move() places the outer corner, so the frame counts in the centring. With an area starting
    // at 100 and 1000 wide, a window 800 wide and a frame of 16, the left edge is 100 + (1000 -
    // 800 - 16) / 2 = 192.
    move(area.x() + (area.width() - width() - frame.width()) / 2, area.y() + (area.height() - height() - frame.height()) / 2);
}

// Runs a settings write; a write that fails reports the file's error.
template <typename Fn>
void TUserForm::write(Fn &&fn)
{
    // While fill() loads the controls, their change signals arrive here as well. Dropping them
    // keeps loading from writing back clamped or rounded values that the user never entered.
    if (m_filling)
        return;
    RunOrShowError(m_prompt, [&] { fn(m_dm.settings()); });
}

// Connects each control to its key by small helpers, one for each kind of control. A new option
// needs a line here and a matching one in fill(); with only this line it would be written but not
// shown again.
void TUserForm::bindSettings()
{
    // The handlers keep a reference to the key, not a copy, and run long after this method has
    // returned. Keys passed in must therefore outlive the window; a temporary would leave the
    // reference dangling.
    const auto combo = [this](QComboBox *c, const SettingKey &k) {
        connect(c, &QComboBox::currentTextChanged, this, [this, &k, c](const QString &text) {
            // Index -1 means that nothing is chosen and the text is empty; that state is not a
            // choice to be stored.
            if (c->currentIndex() >= 0)
                write([&](IniFile &ini) { ini.writeString(k, text); });
        });
    };
    combo(ComportCombo, Keys::Comport);
    combo(PrinterCombo, Keys::Printer);
    combo(SerialComCombo, Keys::SerialCom);
    combo(InvoiceItemsCombo, Keys::InvoiceItems);
    const auto spin = [this](QSpinBox *s, const SettingKey &k) {
        connect(s, &QSpinBox::valueChanged, this, [this, &k](int v) { write([&](IniFile &ini) { ini.writeInteger(k, v); }); });
    };
    spin(FooterFontSizeEdit, Keys::FooterFontSize);
    spin(A4InvLineCountEdit, Keys::A4InvLineCount);
    spin(MinimumMarkupEdit, Keys::MinimumMarkup);
    const auto dspin = [this](QDoubleSpinBox *s, const SettingKey &k) {
        connect(s, &QDoubleSpinBox::valueChanged, this, [this, &k](double v) { write([&](IniFile &ini) { ini.writeFloat(k, v); }); });
    };
    dspin(A4InvBottomStartEdit, Keys::A4InvBottomStart);
    dspin(VatEdit, Keys::Vat);
    const auto flag = [this](QCheckBox *c, const SettingKey &k) {
        connect(c, &QCheckBox::toggled, this, [this, &k](bool on) { write([&](IniFile &ini) { ini.writeBool(k, on); }); });
    };
    flag(ShowAdditionsCheck, Keys::ShowAdditions);
    flag(BarcodetypeCheck, Keys::Barcodetype);
    flag(BarcodepriceCheck, Keys::Barcodeprice);
    flag(NegQtyCheck, Keys::NegQty);
    flag(CurrentUserCheck, Keys::CurrentUser);
    flag(LayBuyEnableCheck, Keys::LayBuyEnable);
    const auto text = [this](QLineEdit *e, const SettingKey &k) {
        // textChanged comes with each keystroke, so the file already holds a half-typed address.
        // There is no later moment at which the text as a whole is accepted.
        connect(e, &QLineEdit::textChanged, this, [this, &k](const QString &t) { write([&](IniFile &ini) { ini.writeString(k, t); }); });
    };
    text(OtherDescrEdit, Keys::OtherDescr);
    text(CommentDescrEdit, Keys::CommentDescr);
    text(HQAddressEdit, Keys::HQAddress);
    text(BranchNoEdit, Keys::BranchNo);
    text(SmtpServerEdit, Keys::SmtpServer);
    text(FromEmailEdit, Keys::FromEmail);
    // Numbers typed as text: a keystroke that leaves no number writes nothing.
    const auto number = [this](QLineEdit *e, const SettingKey &k, bool whole) {
        // Only the write is held back during fill(), not the marking. A stored deposit that is no
        // number therefore turns red as soon as it is loaded, and the file is left as it is.
        connect(e, &QLineEdit::textChanged, this, [this, &k, e, whole](const QString &t) {
            int i = 0;
            double d = 0;
            const bool ok = whole ? IniFile::parseInteger(t, &i) : IniFile::parseFloat(t, &d);
            // An empty edit is not marked, since the user may just be about to type a new number.
            // A valid number removes the colour and the tip again.
            e->setStyleSheet(ok || t.isEmpty() ? QString() : QStringLiteral("color: red"));
            e->setToolTip(ok || t.isEmpty() ? QString() : QStringLiteral("'%1' is not a valid number").arg(t));
            if (ok)
                write([&](IniFile &ini) { whole ? ini.writeInteger(k, i) : ini.writeFloat(k, d); });
        });
    };
    // The deposit may have a fraction, so it is parsed and stored as a float; the term counts
    // whole months and goes through the integer parser.
    number(DepositEdit, Keys::LayBuyDeposit, false);
    number(TermEdit, Keys::LayBuyTerm, true);
}

void TUserForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shown from the menu, not restored from the task bar: a restore must not take
    // the user row chosen meanwhile for the logged-in user.
    if (!event->spontaneous()) {
        fitToDesk();
        FormShow();
    }
}

// Notes which user row was current before the user can pick another in the grid, so that done()
// can return to it. With the table closed or empty there is no row to read, and the login name is
// used instead.
void TUserForm::FormShow()
{
    m_rememberedUser = m_dm.User_db.isActive() && !m_dm.User_db.isEmpty()
        ? m_dm.User_db.text(QStringLiteral("UserName")) : m_dm.LoginUserName;
    fill();
}

// Loads all options from the settings, then the two text files. It runs again at each opening, so
// heading or footer text that was typed but not saved by its button is replaced by what the file
// holds.
void TUserForm::fill()
{
    const IniFile &ini = m_dm.settings();
    // Must be set before the first control is touched and cleared after the last one; see write().
    // An early return added between the two would leave the window writing nothing any more.
    m_filling = true;
    const auto setCombo = [&](QComboBox *c, const SettingKey &k) {
        const QString v = ini.readString(k);
        // A stored "0" stands for no choice. A text that is not in the list ends the same way,
        // because findText() returns -1 for it.
        c->setCurrentIndex(v == QLatin1String("0") ? -1 : c->findText(v));
    };
    setCombo(ComportCombo, Keys::Comport);
    setCombo(PrinterCombo, Keys::Printer);
    setCombo(SerialComCombo, Keys::SerialCom);
    InvoiceItemsCombo->setCurrentIndex(InvoiceItemsCombo->findText(ini.readString(Keys::InvoiceItems)));
    FooterFontSizeEdit->setValue(ini.readInteger(Keys::FooterFontSize));
    A4InvLineCountEdit->setValue(ini.readInteger(Keys::A4InvLineCount));
    MinimumMarkupEdit->setValue(ini.readInteger(Keys::MinimumMarkup));
    // An error while reading these numbers is shown, and filling then goes on to the controls
    // below and to the reset of m_filling.
    RunOrShowError(m_prompt, [&] {
        A4InvBottomStartEdit->setValue(ini.readFloat(Keys::A4InvBottomStart));
        VatEdit->setValue(ini.readFloat(Keys::Vat));
    });
    ShowAdditionsCheck->setChecked(ini.readBool(Keys::ShowAdditions));
    BarcodetypeCheck->setChecked(ini.readBool(Keys::Barcodetype));
    BarcodepriceCheck->setChecked(ini.readBool(Keys::Barcodeprice));
    NegQtyCheck->setChecked(ini.readBool(Keys::NegQty));
    CurrentUserCheck->setChecked(ini.readBool(Keys::CurrentUser));
    OtherDescrEdit->setText(ini.readString(Keys::OtherDescr));
    CommentDescrEdit->setText(ini.readString(Keys::CommentDescr));
    LayBuyEnableCheck->setChecked(ini.readBool(Keys::LayBuyEnable));
    // Read as plain text, not as a float, so that a stored value which is no number still appears
    // as it stands and is marked by the handler in bindSettings().
    DepositEdit->setText(ini.readString(QStringLiteral("LayBuySetup"), QStringLiteral("Deposit"), QStringLiteral("0")));
    TermEdit->setText(QString::number(ini.readInteger(Keys::LayBuyTerm)));
    HQAddressEdit->setText(ini.readString(Keys::HQAddress));
    BranchNoEdit->setText(ini.readString(Keys::BranchNo));
    // The edit's present text is the default, so a missing entry leaves the edit unchanged. The
    // sender address below is treated the same way.
    SmtpServerEdit->setText(ini.readString(QStringLiteral("EMailSetup"), QStringLiteral("smtpserver"), SmtpServerEdit->text()));
    FromEmailEdit->setText(ini.readString(QStringLiteral("EMailSetup"), QStringLiteral("fromemail"), FromEmailEdit->text()));
    // Cleared before the memos are loaded, which is fine because they have no handler that writes
    // settings.
    m_filling = false;
    loadMemo(HeadingMemo, QStringLiteral("client.txt"));
    loadMemo(FooterMemo, QStringLiteral("footer.txt"));
    // Without a stored head office address there is nowhere to import from, so the button is
    // greyed.
    ImportUsersButton->setEnabled(!ini.readString(Keys::HQAddress).isEmpty());
}

void TUserForm::loadMemo(QPlainTextEdit *memo, const QString &file)
{
    const QString path = m_dm.StartFolder + QLatin1Char('/') + file;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Cleared so that text from an earlier opening is not taken for the contents of a file
        // that could not be read.
        memo->clear();
        m_prompt.error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
        return;
    }
    memo->setPlainText(QString::fromUtf8(f.readAll()));
}

void TUserForm::saveMemo(QPlainTextEdit *memo, const QString &file)
{
    const QString path = m_dm.StartFolder + QLatin1Char('/') + file;
    // QSaveFile writes to a temporary file and puts it in place of the real one only on commit(),
    // so a failure halfway leaves the old heading or footer intact.
    QSaveFile f(path);
    QByteArray text = memo->toPlainText().toUtf8();
    // Ends the text with one line break: "Shop" is stored as "Shop" plus a newline, and saving it
    // again after loading adds no second one. An empty memo stays an empty file.
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    // The steps run left to right and stop at the first failure, so commit() is not reached after
    // a short write. All three failures share the one message.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text) || f.write(text) != text.size() || !f.commit())
        m_prompt.error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, f.errorString()));
}

void TUserForm::SaveHeadingClick()
{
    saveMemo(HeadingMemo, QStringLiteral("client.txt"));
}

void TUserForm::SaveFooterClick()
{
    saveMemo(FooterMemo, QStringLiteral("footer.txt"));
}

// Starts a new user row in the table; it is posted later, by Save for example. Rights begins at 1,
// which is below the levels 3 to 5 in the legend, until another number is entered.
void TUserForm::InsertClick()
{
    const bool ran = RunOrShowError(m_prompt, [&] {
        m_dm.User_db.append();
        m_dm.User_db.setValue(QStringLiteral("Rights"), 1);
    });
    if (!ran)
        return;
    UserGrid->setFocus();
    // Puts the cursor in column 1, UserName, of the new row, so the name can be typed straight
    // away.
    UserGrid->setCurrentIndex(UserGrid->model()->index(m_dm.User_db.currentRow(), 1));
}

void TUserForm::SaveClick()
{
    const QString state = m_dm.UserState();
    // Acts only when a row is being edited or inserted; otherwise there is nothing to post, and
    // the password reminder would be pointless.
    if (state != QLatin1String("Edit") && state != QLatin1String("Insert"))
        return;
    const bool ran = RunOrShowError(m_prompt, [&] {
        // The row is posted before the query is run again; the other way round, what was typed
        // would not yet be stored when the rows are read. If either step fails the error is shown
        // and the reminder is left out.
        m_dm.User_db.post();
        m_dm.User_db.requery();
    });
    if (!ran)
        return;
    m_prompt.tell(QStringLiteral("Set the password!"));
}

void TUserForm::UserGridCellClick()
{
    PassEdit->clear();
    RetypeEdit->clear();
}

// Sets the password of the current row in the grid. The two entries are compared before the table
// is touched, so a mismatch leaves the row as it was.
void TUserForm::SetPasswordClick()
{
    if (PassEdit->text() != RetypeEdit->text()) {
        m_prompt.tell(QStringLiteral("Passwords don't match"));
        PassEdit->setFocus();
        return;
    }
    Dataset &users = m_dm.User_db;
    // An empty table at rest has no row to give a password to. An empty table with an insert under
    // way does have one, so the state is tested as well.
    if (users.isEmpty() && users.state() == Dataset::State::Browse)
        return;
    const bool ran = RunOrShowError(m_prompt, [&] {
        users.edit();
        // If the password typed already matches the stored one, the edit is cancelled and nothing
        // is posted. The user gets the same closing message either way.
        if (CheckPassword(PassEdit->text(), users.text(QStringLiteral("Password")))) {
            users.cancel();
        } else {
            // What goes into the field is the hash, never the text typed; CheckPassword() above
            // compares against that stored form.
            users.setValue(QStringLiteral("Password"), HashPassword(PassEdit->text()));
            users.post();
        }
    });
    if (!ran)
        return;
    m_prompt.tell(QStringLiteral("Password set!"));
}

void TUserForm::DeleteUserClick()
{
    Dataset &users = m_dm.User_db;
    if (users.isEmpty())
        return;
    // The question names the user from the current row, the same row that remove() then deletes.
    // Any answer but yes leaves the table alone.
    if (!m_prompt.ask(QStringLiteral("Are you sure you want to Delete User ") + users.text(QStringLiteral("UserName"))
                      + QStringLiteral("?")))
        return;
    RunOrShowError(m_prompt, [&] { users.remove(); });
}

void TUserForm::PingHeadOffice()
{
    // One address or a cluster's list; a list that cannot be used is refused
    // before anything is sent (no address at all pings nothing, as ever).
    const QString setting = m_dm.settings().readString(Keys::HQAddress);
    // Holds either the list of addresses or the reason for refusing the setting. A blank setting
    // is let past the check below and ends in an empty list, which PingMessage() then words for
    // the user.
    const Refusable<QList<HqAddress>> addresses = ReadHqAddresses(setting);
    if (!addresses && !setting.trimmed().isEmpty()) {
        m_pingReplies = 0;
        m_prompt.tell(addresses.refusal());
        return;
    }
    // The ping keeps the window alive by processing events, so clicks still arrive while it runs.
    // With the button disabled a second click cannot start another ping inside the first.
    TestConnectionButton->setEnabled(false);
    const QList<AddressPing> pings =
        addresses ? PingAddresses(*addresses, PingSettings{}, [] { QApplication::processEvents(); }) : QList<AddressPing>{};
    // Keeps the best result among the addresses pinged; the refusal above sets it to 0, so no
    // count from an earlier test remains.
    m_pingReplies = BestReplies(pings);
    TestConnectionButton->setEnabled(true);
    m_prompt.tell(PingMessage(pings));
}

void TUserForm::ImportUsersClick()
{
    ImportUsersFromHq(m_dm, m_hq, m_prompt);
}

// Accepting, rejecting and closing the dialog all come through here, which makes it the one place
// for settling open edits.
void TUserForm::done(int result)
{
    const QString state = m_dm.GlobalState();
    if (state == QLatin1String("Edit") || state == QLatin1String("Insert")) {
        // A failed post is reported, but the window closes all the same.
        RunOrShowError(m_prompt, [&] { m_dm.GlobalTable.post(); });
    }
    if (m_dm.User_db.isActive()) {
        // The pending user edit is settled before the row is moved. If that fails, the error is
        // shown and the edit is dropped, so the table is not left in the middle of one.
        if (!RunOrShowError(m_prompt, [&] { m_dm.User_db.checkBrowseMode(); }))
            m_dm.User_db.cancel();
        // Goes back to the row noted by FormShow(), whichever user was last picked in the grid.
        m_dm.User_db.locate(QStringLiteral("UserName"), m_rememberedUser);
    }
    // Comes last because it hides the dialog and reports the result; by then the tables are
    // settled for whoever reacts to that.
    QDialog::done(result);
}
