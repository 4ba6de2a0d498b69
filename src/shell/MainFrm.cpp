/*
 * Runs the main window from start-up to closing: database login first, then user login, then the
 * launchers and menus. The constructor opens the settings, and the first show event runs
 * FormShow(), which connects with the remembered login or asks for one. Two flags say which login
 * box is wanted, and applyLoginFlags() must follow a change to either, since it alone moves them
 * to the screen. Most launchers need a yes from m_dm.Admit() before open() calls the function that
 * setOpener() registered under that action name.
 */
#include "MainFrm.h"

#include "AboutFrm.h"
#include "LauncherIcons.h"

#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/FileVersion.h"
#include "core/Login.h"
#include "core/Maintenance.h"
#include "core/Passwords.h"
#include "core/Prompt.h"
#include "core/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString kMakerAddress = QStringLiteral("www.mostrel.example");
const QString kResellerAddress = QStringLiteral("www.mostrel-partners.example");

QString settingsPathOfProgram()
{
    const QFileInfo self(QCoreApplication::applicationFilePath());
    return self.absolutePath() + QLatin1Char('/') + self.completeBaseName() + QStringLiteral(".ini");
}
} // namespace

// The order is the order on the strip. Each text is also the button's object name, its key in
// m_launchers, the key for its icon, and the caption that launch() compares and gives to Admit(),
// so a changed word here must change in those places too.
const QStringList TMainForm::kLaunchers = {
    QStringLiteral("Point of Sale"), QStringLiteral("Purchase Invoices"), QStringLiteral("Lay Buy"),
    QStringLiteral("Stock Admin"), QStringLiteral("Branch Admin"), QStringLiteral("Various Lists or Runs"),
    QStringLiteral("Raridad Plugin"), QStringLiteral("Log Out"), QStringLiteral("Exit Program")};

// The steps depend on each other: the controls must exist before applyLoginFlags() touches them,
// and the settings must be open before the Agent key is read. An empty settingsPath selects the
// file beside the program.
TMainForm::TMainForm(TDataForm2 &dm, Prompt &prompt, ExtractList &extract, const QString &settingsPath,
                     QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_prompt(prompt), m_maintenance(std::make_unique<Maintenance>(dm, prompt, extract))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kMakerAddress + QStringLiteral(" Point of Sale"));
    buildControls();
    buildMenus();
    resize(1024, 768);
    setWindowState(Qt::WindowMaximized);

    // Window creation: settings, no one logged in, the date formats the date codes rely on.
    m_dm.openSettings(settingsPath.isEmpty() ? settingsPathOfProgram() : settingsPath);
    m_dm.LoginRights = 0;
    SetShortDateFormat(QStringLiteral("yyyy/MM/dd"));
    // Kept because the current folder can change while the program runs; raridad() looks for its
    // program in this one.
    m_dm.StartFolder = QDir::currentPath();
    m_showDatabaseLogin = false;
    m_showUserLogin = false;
    // This replaces the whole title, so it has to come before FormShow() appends the version to
    // whatever title is set.
    if (m_dm.settings().readInteger(Keys::Agent) == 1)
        setWindowTitle(QStringLiteral("Mostrel, ") + kResellerAddress);
    m_about = new TAboutBox(kMakerAddress, this);
    applyLoginFlags();
}

// Deleting the unique_ptr's Maintenance needs the complete type, which this file includes.
TMainForm::~TMainForm() = default;

void TMainForm::buildControls()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *strip = new QToolBar(QStringLiteral("Launchers"), this);
    strip->setObjectName(QStringLiteral("LauncherStrip"));
    strip->setMovable(false);
    strip->setIconSize(QSize(32, 32));
    for (const QString &caption : kLaunchers) {
        auto *b = new QToolButton(strip);
        b->setObjectName(caption);
        b->setToolTip(caption);
        b->setIcon(LauncherIcon(caption));
        b->setIconSize(QSize(32, 32));
        b->setFixedSize(41, 41);
        b->setAutoRaise(true);
        // The caption is captured by value because the lambda runs long after the loop variable is
        // gone.
        connect(b, &QToolButton::clicked, this, [this, caption] { launch(caption); });
        strip->addWidget(b);
        // FormShow() finds buttons through this map. The key stays the original caption even where
        // the tool tip is changed later.
        m_launchers.insert(caption, b);
    }
    addToolBar(Qt::TopToolBarArea, strip);

    PurchasePanel = new QFrame(central);
    PurchasePanel->setObjectName(QStringLiteral("PurchasePanel"));
    PurchasePanel->setFrameShape(QFrame::StyledPanel);
    auto *panelLayout = new QHBoxLayout(PurchasePanel);
    // The caption captured here is the action name for good. FormShow() may relabel a button, but
    // purchasePanelClick() still gets the first text: a button reading "GRN" sends "Requisitions".
    const auto panelButton = [this](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, PurchasePanel);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, [this, caption] { purchasePanelClick(caption); });
        return b;
    };
    PurchaseInvButton = panelButton(QStringLiteral("JvBitBtn8"), QStringLiteral("Purchase Inv"));
    RequisitionsButton = panelButton(QStringLiteral("JvBitBtn9"), QStringLiteral("Requisitions"));
    OrdersButton = panelButton(QStringLiteral("JvBitBtn1"), QStringLiteral("Orders"));
    panelLayout->addWidget(PurchaseInvButton);
    panelLayout->addWidget(RequisitionsButton);
    panelLayout->addWidget(OrdersButton);
    panelLayout->addStretch();
    // Hidden until the "Purchase Invoices" launcher toggles it.
    PurchasePanel->hide();
    layout->addWidget(PurchasePanel);

    Login = new QGroupBox(QStringLiteral("Database Login:"), central);
    Login->setObjectName(QStringLiteral("Login"));
    auto *dbForm = new QFormLayout(Login);
    LoginEdit = new QLineEdit(Login);
    LoginEdit->setObjectName(QStringLiteral("LoginEdit"));
    PasswordEdit = new QLineEdit(Login);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    IpEdit = new QLineEdit(Login);
    IpEdit->setObjectName(QStringLiteral("IpEdit"));
    CheckBox1 = new QCheckBox(QStringLiteral("Create User"), Login);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Button8 = new QPushButton(QStringLiteral("Login"), Login);
    Button8->setObjectName(QStringLiteral("Button8"));
    dbForm->addRow(QStringLiteral("Login:"), LoginEdit);
    dbForm->addRow(QStringLiteral("Password:"), PasswordEdit);
    dbForm->addRow(QStringLiteral("Ip:"), IpEdit);
    dbForm->addRow(CheckBox1);
    dbForm->addRow(Button8);
    connect(Button8, &QPushButton::clicked, this, &TMainForm::Button8Click);

    UserLogin = new QGroupBox(QStringLiteral("User Login:"), central);
    UserLogin->setObjectName(QStringLiteral("UserLogin"));
    auto *userForm = new QFormLayout(UserLogin);
    ULoginEdit = new QLineEdit(UserLogin);
    ULoginEdit->setObjectName(QStringLiteral("ULoginEdit"));
    UPasswordEdit = new QLineEdit(UserLogin);
    UPasswordEdit->setObjectName(QStringLiteral("UPasswordEdit"));
    UPasswordEdit->setEchoMode(QLineEdit::Password);
    Button10 = new QPushButton(QStringLiteral("Login"), UserLogin);
    Button10->setObjectName(QStringLiteral("Button10"));
    userForm->addRow(QStringLiteral("User:"), ULoginEdit);
    userForm->addRow(QStringLiteral("Password:"), UPasswordEdit);
    userForm->addRow(Button10);
    connect(Button10, &QPushButton::clicked, this, &TMainForm::Button10Click);
    // Enter in the password field does the same as the Login button.
    connect(UPasswordEdit, &QLineEdit::returnPressed, this, &TMainForm::Button10Click);

    auto *banner = new QLabel(QStringLiteral("<div style='color:#607d8b'><span style='font-size:28pt'><b>Mostrel</b></span>"
                                             "<br><span style='font-size:14pt'>Point of Sale</span></div>"),
                              central);
    banner->setAlignment(Qt::AlignCenter);
    layout->addWidget(banner);

    auto *boxes = new QHBoxLayout;
    boxes->addStretch();
    boxes->addWidget(Login);
    boxes->addWidget(UserLogin);
    boxes->addStretch();
    layout->addStretch();
    layout->addLayout(boxes);
    layout->addStretch(2);
    Login->setMinimumWidth(300);
    UserLogin->setMinimumWidth(300);
    setCentralWidget(central);

    m_statusUser = new QLabel(QStringLiteral("Logged Out"), this);
    m_statusUser->setObjectName(QStringLiteral("StatusPanel0"));
    m_statusUser->setFixedWidth(180);
    m_statusServer = new QLabel(this);
    m_statusServer->setObjectName(QStringLiteral("StatusPanel1"));
    m_statusServer->setFixedWidth(100);
    statusBar()->addWidget(m_statusUser);
    statusBar()->addWidget(m_statusServer);
}

void TMainForm::buildMenus()
{
    QMenu *edit = menuBar()->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    // These captions are also the strings menuAction() compares, so the two lists must stay in
    // step.
    for (const QString &caption : {QStringLiteral("Setup"), QStringLiteral("Rebuild Tables"), QStringLiteral("Backup"),
                                   QStringLiteral("Restore"), QStringLiteral("Clear Program")}) {
        QAction *a = edit->addAction(caption);
        a->setObjectName(caption);
        connect(a, &QAction::triggered, this, [this, caption] { menuAction(caption); });
    }
    QMenu *help = menuBar()->addMenu(QStringLiteral("Help"));
    QAction *about = help->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &TMainForm::AboutClick);
}

// Registering an action a second time replaces its opener. The names looked up are launcher
// captions, "Setup" for the menu, and "Purchase Inv" for all three buttons of the purchase panel.
void TMainForm::setOpener(const QString &action, Opener opener)
{
    m_openers.insert(action, std::move(opener));
}

QString TMainForm::statusUser() const
{
    return m_statusUser->text();
}

QString TMainForm::statusServer() const
{
    return m_statusServer->text();
}

void TMainForm::setStatusUser(const QString &text)
{
    m_statusUser->setText(text);
}

// The two login boxes follow their flags: shown, in front and focused, or hidden.
void TMainForm::applyLoginFlags()
{
    Login->setVisible(m_showDatabaseLogin);
    UserLogin->setVisible(m_showUserLogin);
    if (m_showDatabaseLogin) {
        Login->raise();
        LoginEdit->setFocus();
    }
    // Handled last, so the user box ends up in front and focused if both flags are set.
    if (m_showUserLogin) {
        UserLogin->raise();
        ULoginEdit->setFocus();
    }
}

// Show events come more than once, for example when AboutClick() hides the window and shows it
// again. Without m_shown each of them would connect to the database again and add another version
// to the title. The flag is set before the call, so a show event arriving during FormShow() does
// not start it a second time.
void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Fills the login fields from the settings, connects if it can, then adapts the window to the
// branch and to the features switched on. A failed connection ends the program and returns early,
// so nothing after the connection part runs.
void TMainForm::FormShow()
{
    IniFile &ini = m_dm.settings();
    LoginEdit->setText(ini.readString(Keys::LoginUserName));
    if (!RunOrShowError(m_prompt, [&] { PasswordEdit->setText(UnprotectSecret(ini.readString(Keys::LoginPassword))); }))
        PasswordEdit->clear(); // the remembered password cannot be read: it must be typed again
    IpEdit->setText(ini.readString(Keys::LoginIp));
    ULoginEdit->setText(LastLoginName());
    UPasswordEdit->clear();
    m_dm.DatabaseName = ini.readString(Keys::LoginDataBase);

    // A remembered login name decides the path. With one, the connection is tried at once and the
    // user login comes next; with none, the database login box is shown and Button8Click()
    // connects later.
    if (!LoginEdit->text().isEmpty()) {
        // The program cannot go on without its database; the message says which part failed.
        try {
            ConnectDatabase(m_dm, LoginEdit->text(), PasswordEdit->text(), IpEdit->text());
        } catch (const LoginError &e) {
            // A failure to connect gets a fixed sentence, a failure at a later stage its own
            // message. The server's text follows in both cases.
            m_prompt.tell(e.stage() == LoginError::Stage::Connect
                              ? QStringLiteral("Unable to connect to MySQL Server, make sure the Database exist")
                              : e.message());
            m_prompt.error(e.serverText());
            terminateProgram(1);
            return;
        } catch (const MostrelError &e) {
            m_prompt.error(e.message());
            terminateProgram(1);
            return;
        }
        m_showUserLogin = true;
    } else {
        m_showDatabaseLogin = true;
    }

    // Only the exact text "0" keeps the standard wording; with "3", say, the branch wording
    // applies and Orders is disabled. purchasePanelClick() makes the same test, so the labels and
    // the modes it opens agree.
    if (ini.readString(Keys::BranchNo) != QLatin1String("0")) {
        m_launchers.value(QStringLiteral("Purchase Invoices"))->setToolTip(QStringLiteral("Stock Requisitions"));
        PurchaseInvButton->setText(QStringLiteral("Stock Recq."));
        RequisitionsButton->setText(QStringLiteral("GRN"));
        OrdersButton->setEnabled(false);
    }
    if (!ini.readBool(Keys::LayBuyEnable))
        m_launchers.value(QStringLiteral("Lay Buy"))->setEnabled(false);
    m_statusServer->setText(ini.readString(Keys::LoginIp));
    // Appends to the present title, so a second run would add the version twice.
    setWindowTitle(windowTitle() + QStringLiteral(": Version ")
                   + FileVersionText(QCoreApplication::applicationFilePath(), QStringLiteral("FileVersion")));
    applyLoginFlags();
}

// Unlike in FormShow(), a failure here does not end the program: the flags stay as they are, the
// box remains, and the user can correct the fields and try again. Only a login that raised nothing
// moves on to the user box.
void TMainForm::Button8Click()
{
    try {
        DatabaseLogin(m_dm, LoginEdit->text(), PasswordEdit->text(), IpEdit->text(), CheckBox1->isChecked());
    } catch (const LoginError &e) {
        m_prompt.tell(e.stage() == LoginError::Stage::Connect
                          ? QStringLiteral("Unable to connect to MySQL, make sure the Database exists")
                          : e.message());
        m_prompt.error(e.serverText());
        return;
    } catch (const MostrelError &e) {
        m_prompt.error(e.message());
        return;
    }
    m_showDatabaseLogin = false;
    m_showUserLogin = true;
    applyLoginFlags();
}

// There are two ways to fail. An error raised on the way is shown by RunOrShowError(), while a
// refusal is an ordinary result whose text is told to the user. Both leave the login box up.
void TMainForm::Button10Click()
{
    Refusable<> loggedIn;
    // The leading :: is needed: inside this class, plain UserLogin is the group box, not the login
    // function.
    if (!RunOrShowError(m_prompt, [&] { loggedIn = ::UserLogin(m_dm, ULoginEdit->text(), UPasswordEdit->text()); }))
        return;
    if (!loggedIn) {
        m_prompt.tell(loggedIn.refusal());
        // For a wrong password the old text is selected, so the next key typed replaces it. Other
        // refusals leave the focus alone.
        if (loggedIn.refusal() == kPasswordNotCorrect) {
            UPasswordEdit->setFocus();
            UPasswordEdit->selectAll();
        }
        return;
    }
    m_showUserLogin = false;
    setStatusUser(m_dm.LoginUserName + QStringLiteral(" Logged In"));
    applyLoginFlags();
}

// If LogOut() raises an error, the function returns before the rights, the status text and the
// login box change, so the window goes on showing the user as logged in.
void TMainForm::LogOutClick()
{
    ULoginEdit->setText(LastLoginName());
    if (!RunOrShowError(m_prompt, [&] { LogOut(m_dm); }))
        return;
    UPasswordEdit->clear();
    m_showUserLogin = true;
    // Back to the value the constructor sets when no one is logged in.
    m_dm.LoginRights = 0;
    setStatusUser(QStringLiteral("Logged Out"));
    applyLoginFlags();
}

void TMainForm::open(const QString &action, const QString &mode)
{
    const auto it = m_openers.constFind(action);
    // An unknown action and one registered with an empty opener both end here, without a message.
    if (it == m_openers.constEnd() || !*it)
        return; // a screen this build does not have yet
    // What an opener raises is shown here, so callers need no error handling of their own.
    RunOrShowError(m_prompt, [&] { (*it)(mode); });
}

// Logging out and exiting are handled before the rights check, so a user with no rights at all can
// still do both. The other captions must be admitted first.
void TMainForm::launch(const QString &caption)
{
    if (caption == QLatin1String("Log Out")) {
        LogOutClick();
        return;
    }
    if (caption == QLatin1String("Exit Program")) {
        close();
        return;
    }
    if (!m_dm.Admit(QStringLiteral("Main"), caption, m_prompt, true))
        return;
    if (caption == QLatin1String("Purchase Invoices"))
        PurchasePanel->setVisible(!PurchasePanel->isVisible());
    else if (caption == QLatin1String("Raridad Plugin"))
        raridad();
    else if (caption == QLatin1String("Lay Buy"))
        open(caption, QStringLiteral("MAIN"));
    else
        open(caption);
}

// Does nothing when the file is absent. An executable file is started detached, so it keeps
// running after this program closes, with StartFolder as its working folder; any other file is
// left to the desktop's own handler.
void TMainForm::raridad()
{
    const QString path = m_dm.StartFolder + QStringLiteral("/Raridad.exe");
    if (!QFileInfo::exists(path))
        return;
    if (QFileInfo(path).isExecutable())
        QProcess::startDetached(path, {}, m_dm.StartFolder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// All three buttons open the same screen and differ only in the mode they pass. "Purchase Inv"
// passes an empty mode and "Orders" passes "orders". "Requisitions" depends on the branch number:
// "0" gives "hqrecq", and "3" would give "GRN".
void TMainForm::purchasePanelClick(const QString &caption)
{
    if (!m_dm.Admit(QStringLiteral("Main"), caption, m_prompt, true))
        return;
    const bool branch = m_dm.settings().readString(Keys::BranchNo) != QLatin1String("0");
    if (caption == QLatin1String("Purchase Inv"))
        open(QStringLiteral("Purchase Inv"), QString());
    else if (caption == QLatin1String("Requisitions"))
        open(QStringLiteral("Purchase Inv"), branch ? QStringLiteral("GRN") : QStringLiteral("hqrecq"));
    else
        open(QStringLiteral("Purchase Inv"), QStringLiteral("orders"));
}

void TMainForm::menuAction(const QString &caption)
{
    if (caption == QLatin1String("Setup")) {
        if (!m_dm.Admit(QStringLiteral("Main"), caption, m_prompt, true))
            return;
        const bool ran = RunOrShowError(m_prompt, [&] {
            // Closing and reopening reads the users afresh but loses the current row, so the
            // logged-in user has to be located again before the setup screen opens.
            m_dm.User_db.close();
            m_dm.User_db.open();
            m_dm.locateLoggedInUser(); // the rights rule reads this row
        });
        if (!ran)
            return;
        open(caption);
        return;
    }
    // Maintenance asks its own questions and rights (a backup asks first).
    RunOrShowError(m_prompt, [&] {
        if (caption == QLatin1String("Backup"))
            m_maintenance->Backup();
        else if (caption == QLatin1String("Restore"))
            m_maintenance->Restore([this] { terminateProgram(0); });
        else if (caption == QLatin1String("Rebuild Tables"))
            m_maintenance->RebuildTables();
        else if (caption == QLatin1String("Clear Program"))
            m_maintenance->ClearProgram();
    });
}

void TMainForm::AboutClick()
{
    hide();
    // exec() returns only when the box is closed, so the main window stays hidden until then.
    m_about->exec();
    show();
}

// m_closing must be set before close(), or closeEvent() would ask the user and could be refused.
// The signal comes last, so the tables and settings are already closed when a listener receives
// the exit code.
void TMainForm::terminateProgram(int code)
{
    m_terminated = true;
    m_closing = true;
    close();
    Q_EMIT terminateRequested(code);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // A refusal here keeps the window open with nothing closed yet, so work can go on as before.
    if (!m_closing && !m_prompt.ask(QStringLiteral("Close the Application?"), Prompt::Buttons::OkCancel)) {
        event->ignore();
        return;
    }
    m_dm.GlobalTable.close();
    m_dm.User_db.close();
    // A failed registry write is shown but does not stop the closing; the settings are still
    // closed and the event accepted.
    RunOrShowError(m_prompt, [&] {
        RegWriteValue(RegRoot::LocalMachine, kRegistryKey, QStringLiteral("LoggedIn"), QString(), RegString);
    });
    m_dm.closeSettings();
    event->accept();
}
