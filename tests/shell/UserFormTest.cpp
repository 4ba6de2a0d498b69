/*
 * Exercises the setup window: fields written to the settings as they change, the shop heading
 * file, the counters row, the user grid with its passwords, the head-office ping and the import of
 * users from head office. The fixture logs in as "level5" and gives the window two data modules,
 * the session's own for the local schema and `hq` for head office. Tests work the widgets and then
 * read the settings file or query the tables, so they see what was stored and not merely what is
 * displayed. Password and delete act on the current row of the shared User_db dataset, so the row
 * a test stands on matters, and closing the window must return it to the logged-in user. The
 * import tests add a second schema on another server and drop it again.
 */
#include "core/DataFrm.h"
#include "core/Database.h"
#include "core/Passwords.h"
#include "core/ui/DBGrid.h"
#include "shell/UserFrm.h"
#include "schema/Installer.h"
#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QScrollBar>
#include <QScrollArea>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a check that some text is absent also passes
// when the file is missing.
QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class UserFormTest : public ::testing::Test {
protected:
    PosSession s;
    TDataForm hq;
    DeskPrompt prompt;
    MessageBoxes boxes;
    std::unique_ptr<TUserForm> form;

    // The heading and footer files must exist before show(), since the window reports a missing
    // heading file as an error. loginAs(5) supplies the user "level5" that later tests expect as
    // the current row.
    void SetUp() override
    {
        putFile(s.folder.filePath(QStringLiteral("client.txt")), "My Shop\n1 Main Road\n");
        putFile(s.folder.filePath(QStringLiteral("footer.txt")), "Thank you\n");
        s.loginAs(5);
    }
    TUserForm &show()
    {
        form = std::make_unique<TUserForm>(*s.dm, hq, prompt);
        prompt.setParent(form.get());
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }
    // Queries the table itself, so changes still pending in the User_db dataset do not show up
    // here.
    QString stored(const QString &user)
    {
        return SqlValue(s.dm->database(), QStringLiteral("SELECT Password FROM user_db WHERE UserName = ?"), {user}).toString();
    }
};

TEST_F(UserFormTest, EveryChangeIsWrittenAtOnce)
{
    TUserForm &f = show();
    EXPECT_EQ(f.HeadingMemo->toPlainText(), QStringLiteral("My Shop\n1 Main Road\n"));
    EXPECT_EQ(f.ComportCombo->currentIndex(), -1); // "0": no choice shown
    EXPECT_TRUE(f.BarcodetypeCheck->isChecked());
    EXPECT_EQ(f.A4InvLineCountEdit->value(), 27);

    f.TermEdit->clear();
    QTest::keyClick(f.TermEdit, Qt::Key_1);
    // The line end is part of the match: without it "Term=1" would also be found in "Term=15", and
    // the two steps could not be told apart.
    EXPECT_TRUE(fileText(s.settingsPath()).contains("Term=1\n"));
    QTest::keyClick(f.TermEdit, Qt::Key_5);
    EXPECT_TRUE(fileText(s.settingsPath()).contains("Term=15\n"));
    QTest::keyClick(f.DepositEdit, Qt::Key_X); // no number: nothing written
    EXPECT_FALSE(fileText(s.settingsPath()).contains("Deposit=0x"));
    f.DepositEdit->clear();
    QTest::keyClicks(f.DepositEdit, QStringLiteral("12.5"));
    EXPECT_DOUBLE_EQ(s.settings().readFloat(Keys::LayBuyDeposit), 12.5);

    f.ComportCombo->setCurrentText(QStringLiteral("COM3"));
    f.PrinterCombo->setCurrentText(QStringLiteral("Serial Drawer"));
    QTest::mouseClick(f.NegQtyCheck, Qt::LeftButton);
    // Typed behind the default text "Other", which is why "OtherV" is expected below.
    QTest::keyClicks(f.OtherDescrEdit, QStringLiteral("V"));
    QTest::keyClicks(f.HQAddressEdit, QStringLiteral("10.0.0.9"));
    f.VatEdit->setValue(15.5);
    EXPECT_EQ(s.settings().readString(Keys::Comport), QStringLiteral("COM3"));
    EXPECT_EQ(s.settings().readString(Keys::Printer), QStringLiteral("Serial Drawer"));
    EXPECT_TRUE(s.settings().readBool(Keys::NegQty));
    // True is written as -1, and readBool() has to take that as true.
    EXPECT_TRUE(fileText(s.settingsPath()).contains("NegQty=-1"));
    EXPECT_EQ(s.settings().readString(Keys::OtherDescr), QStringLiteral("OtherV"));
    EXPECT_EQ(s.settings().readString(Keys::HQAddress), QStringLiteral("10.0.0.9"));
    EXPECT_DOUBLE_EQ(s.settings().readFloat(Keys::Vat), 15.5);

    // Unlike the fields above, the heading goes to its file through its own button. The saved text
    // gains a closing line end that the memo did not have.
    f.HeadingMemo->setPlainText(QStringLiteral("New Name"));
    QTest::mouseClick(f.SaveHeadingButton, Qt::LeftButton);
    EXPECT_EQ(fileText(s.folder.filePath(QStringLiteral("client.txt"))), QByteArray("New Name\n"));

    // the counters row is edited in the shared dataset and saved on close
    f.LastInvNoEdit->selectAll();
    // The old number was selected, so the first key replaces it instead of adding digits to it.
    QTest::keyClicks(f.LastInvNoEdit, QStringLiteral("120"));
    f.close();
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT InvNo FROM global_db")).toInt(), 120);
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(QLatin1Char('|')).toStdString();
}

// Whether the edit shows the whole text at once: with the cursor at the start
// and then at the end, the text's full width lies between them (an edit too
// narrow scrolls, and the end lands short of it).
bool ShowsWhole(QLineEdit *edit, const QString &text)
{
    // A function and not a stored value, because the cursor has to be measured again after each
    // move.
    const auto cursor = [edit] { return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    edit->setText(text);
    edit->home(false);
    // QLineEdit settles its horizontal scroll while painting; without the repaint the cursor would
    // be measured at the old scroll position.
    edit->repaint();
    const int start = cursor().center().x();
    edit->end(false);
    edit->repaint();
    const int end = cursor().center().x();
    // A text 120 pixels wide in a field with room for 100 scrolls at the end, so the two positions
    // lie at most about 100 apart and the result is false. The second condition asks that the
    // cursor at the end is itself inside the field.
    return end - start >= edit->fontMetrics().horizontalAdvance(text) && cursor().right() < edit->width();
}

// On a 1280 x 800 desk and on a 1024 x 768 one the window is no larger than the
// main window it is opened over; every address edit shows a whole address, the users
// grid its three columns at their widths (UserName 160), and the groups scroll as
// a whole where the desk is too small for them.
TEST_F(UserFormTest, TheWindowFitsTheDeskAndShowsWholeValues)
{
    for (const QSize desk : {QSize(1280, 800), QSize(1024, 768)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(desk.width()).arg(desk.height()).toStdString());
        QWidget mainWindow;
        mainWindow.setWindowTitle(QStringLiteral("Main"));
        mainWindow.setGeometry(QRect(QPoint(0, 0), desk));
        mainWindow.show();
        // Exposed is enough here, since sizes are measured and no keys are sent to the focused
        // widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        form = std::make_unique<TUserForm>(*s.dm, hq, prompt, &mainWindow);
        prompt.setParent(form.get());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        TUserForm &f = *form;
        // (where it stands is the window manager's to settle; its size is the program's)
        EXPECT_LE(f.frameGeometry().width(), desk.width());
        EXPECT_LE(f.frameGeometry().height(), desk.height());

        for (const auto &[edit, text] : {std::pair{f.HQAddressEdit, QStringLiteral("127.0.0.94")},
                                         std::pair{f.HQAddressEdit, QStringLiteral("255.255.255.255")},
                                         std::pair{f.SmtpServerEdit, QStringLiteral("smtp.mailserver.co.za")},
                                         std::pair{f.FromEmailEdit, QStringLiteral("accounts@shopname.co.za")},
                                         std::pair{f.LastInvNoEdit, QStringLiteral("4294967295")}}) {
            f.SetupScroll->ensureWidgetVisible(edit);
            EXPECT_TRUE(ShowsWhole(edit, text)) << edit->objectName().toStdString() << ": " << text.toStdString() << " in "
                                                << edit->width() << " pixels";
        }
        f.SetupScroll->ensureWidgetVisible(f.UserGrid);
        DBGrid *g = f.UserGrid;
        EXPECT_EQ(g->columnWidth(g->columnOfField(QStringLiteral("UserName"))), 160);
        EXPECT_FALSE(g->isColumnHidden(g->columnOfField(QStringLiteral("Rights"))));
        EXPECT_LE(g->horizontalHeader()->length(), g->viewport()->width()); // every column in view, none behind a scroll bar
        EXPECT_FALSE(g->horizontalScrollBar()->isVisible());
        // where the desk is smaller than the groups, the window scrolls as a whole
        const QSize content = f.SetupScroll->widget()->size();
        // The groups must not be squeezed below the size they need; on a small desk the scroll
        // area has to scroll instead.
        EXPECT_GE(content.width(), f.SetupScroll->widget()->minimumSizeHint().width());
        form->close();
        // The form was given mainWindow, which is destroyed at the end of this round, so the form
        // has to go first.
        form.reset();
    }
}

TEST_F(UserFormTest, UsersAndPasswords)
{
    TUserForm &f = show();
    // Insert opens a new row in the dataset with the lowest rights used here, 1. The name is then
    // set in the dataset directly, in place of typing it into the grid.
    QTest::mouseClick(f.InsertButton, Qt::LeftButton);
    EXPECT_EQ(s.dm->UserState(), QStringLiteral("Insert"));
    EXPECT_EQ(s.dm->User_db.integer(QStringLiteral("Rights")), 1);
    s.dm->User_db.setValue(QStringLiteral("UserName"), QStringLiteral("Ben"));
    QTest::mouseClick(f.SaveButton, Qt::LeftButton);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Set the password!")});
    // Password and delete work on the current row, so the test stops here if Ben cannot be made
    // current, rather than go on to change another user.
    ASSERT_TRUE(s.dm->User_db.locate(QStringLiteral("UserName"), QStringLiteral("Ben")));
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT Rights FROM user_db WHERE UserName='Ben'")).toInt(), 1);

    boxes.clear();
    f.PassEdit->setText(QStringLiteral("one"));
    f.RetypeEdit->setText(QStringLiteral("two"));
    QTest::mouseClick(f.SetPasswordButton, Qt::LeftButton);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Passwords don't match")});
    // A mismatch must write nothing: Ben was saved without a password and still has none.
    EXPECT_TRUE(stored(QStringLiteral("Ben")).isEmpty());

    f.RetypeEdit->setText(QStringLiteral("one"));
    QTest::mouseClick(f.SetPasswordButton, Qt::LeftButton);
    const QString hash = stored(QStringLiteral("Ben"));
    // The table holds a hash, so the password is verified through CheckPassword() and not compared
    // as text.
    EXPECT_TRUE(CheckPassword(QStringLiteral("one"), hash));
    QTest::mouseClick(f.SetPasswordButton, Qt::LeftButton); // the same again: row unchanged
    EXPECT_EQ(stored(QStringLiteral("Ben")), hash);
    // mid(1) skips the mismatch message from before, leaving one confirmation for each of the two
    // clicks.
    EXPECT_EQ(boxes.told().mid(1), QStringList(2, QStringLiteral("Password set!")));

    boxes.answer(false);
    QTest::mouseClick(f.DeleteUserButton, Qt::LeftButton);
    boxes.answer(true);
    QTest::mouseClick(f.DeleteUserButton, Qt::LeftButton);
    // The first click was answered no, the second yes. That the second question names Ben again
    // shows he was still there and current after the refusal.
    EXPECT_EQ(boxes.asked(), QStringList(2, QStringLiteral("Are you sure you want to Delete User Ben?")));
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT COUNT(*) FROM user_db WHERE UserName='Ben'")).toInt(), 0);
    f.close();
    EXPECT_EQ(s.dm->User_db.text(QStringLiteral("UserName")), QStringLiteral("level5")); // back on the logged-in user
}

// The grid follows the arrow keys: "Set Password:" and "Delete User" act on the
// user highlighted there. Restoring the window from the task bar is no new
// showing: closing still puts the user rows back on the logged-in user.
TEST_F(UserFormTest, ArrowKeysChooseTheUserThePasswordAndDeleteActOn)
{
    s.addUser(QStringLiteral("anna"), QStringLiteral("a"), 3);
    s.addUser(QStringLiteral("ben"), QStringLiteral("b"), 4);
    // Goes back to level5 after the two additions, so that the arrow keys start from a known row.
    // The rows follow in the order they were added: level5, anna, ben.
    s.dm->locateLoggedInUser();
    const QString adminHash = stored(QStringLiteral("level5"));
    TUserForm &f = show();
    // PressKey() and TypeKeys() name no widget, so the right one must have the focus before each
    // use.
    f.UserGrid->setFocus();
    const auto highlighted = [&] { return s.dm->User_db.text(QStringLiteral("UserName")); };
    ASSERT_EQ(highlighted(), QStringLiteral("level5"));
    f.PassEdit->setText(QStringLiteral("typed for level5"));
    PressKey(Qt::Key_Down);
    EXPECT_EQ(highlighted(), QStringLiteral("anna"));
    EXPECT_TRUE(f.PassEdit->text().isEmpty()); // a password typed for another user is not kept
    PressKey(Qt::Key_Down);
    EXPECT_EQ(highlighted(), QStringLiteral("ben"));

    // minimised and restored: nothing is shown anew
    f.setWindowState(Qt::WindowMinimized);
    f.setWindowState(Qt::WindowNoState);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(highlighted(), QStringLiteral("ben"));

    f.PassEdit->setFocus();
    TypeKeys(QStringLiteral("n3w"));
    f.RetypeEdit->setFocus();
    TypeKeys(QStringLiteral("n3w"));
    QTest::mouseClick(f.SetPasswordButton, Qt::LeftButton);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Password set!")});
    EXPECT_TRUE(CheckPassword(QStringLiteral("n3w"), stored(QStringLiteral("ben"))));
    // The administrator was current when the window opened; the new password must have gone to ben
    // and left this row alone.
    EXPECT_EQ(stored(QStringLiteral("level5")), adminHash);

    f.UserGrid->setFocus();
    // One step up from ben is anna, and the question below must name her.
    PressKey(Qt::Key_Up);
    boxes.answer(true);
    QTest::mouseClick(f.DeleteUserButton, Qt::LeftButton);
    EXPECT_EQ(boxes.asked(), QStringList{QStringLiteral("Are you sure you want to Delete User anna?")});
    // Joins the names into one string in row order, so a single comparison shows that anna is gone
    // and the others remain. The row numbered 1 is none of the users added here and is left out.
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT GROUP_CONCAT(UserName ORDER BY Nr) FROM user_db WHERE Nr > 1")).toString(),
              QStringLiteral("level5,ben"));
    f.close();
    EXPECT_EQ(highlighted(), QStringLiteral("level5"));
    EXPECT_EQ(s.dm->UserRights(), 5);
}

TEST_F(UserFormTest, MissingHeadingFileIsReportedAndTheRestStillFilled)
{
    QFile::remove(s.folder.filePath(QStringLiteral("client.txt")));
    // A setting of its own value shows that filling the window went on after the heading file
    // failed.
    s.settings().writeString(Keys::OtherDescr, QStringLiteral("Voucher"));
    TUserForm &f = show();
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("client.txt")));
    EXPECT_EQ(f.OtherDescrEdit->text(), QStringLiteral("Voucher"));
    EXPECT_FALSE(f.ImportUsersButton->isEnabled()); // no head-office address
}

TEST_F(UserFormTest, PingCountsTheHeadOfficesReplies)
{
    s.settings().writeString(Keys::HQAddress, TestServers::get().hqHost);
    TUserForm &f = show();
    QTest::mouseClick(f.TestConnectionButton, Qt::LeftButton);
    // Five packets are sent and the test server answers each of them.
    EXPECT_EQ(f.pingReplies(), 5);
    EXPECT_EQ(boxes.told().constLast(),
              QStringLiteral("Hq Ping returned 5 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds"));
    EXPECT_TRUE(f.TestConnectionButton->isEnabled());
    // This address lies in a block reserved for documentation. The setting is changed while the
    // window is open, so the button must read it again at the click.
    s.settings().writeString(Keys::HQAddress, QStringLiteral("192.0.2.1")); // nothing answers there
    QTest::mouseClick(f.TestConnectionButton, Qt::LeftButton);
    EXPECT_EQ(f.pingReplies(), 0);

    // A cluster's nodes: each reported, the count is the best of them.
    const QString hq = TestServers::get().hqHost;
    // Here `hq` is the address text and hides the fixture's data module of the same name. The
    // second node is given with a port and does not answer, so the nodes score 5 and 0 and the
    // count stays 5.
    s.settings().writeString(Keys::HQAddress, hq + QStringLiteral(", 192.0.2.1:3307"));
    QTest::mouseClick(f.TestConnectionButton, Qt::LeftButton);
    EXPECT_EQ(f.pingReplies(), 5);
    EXPECT_EQ(boxes.told().constLast(),
              hq + QStringLiteral(": Hq Ping returned 5 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds; "
                                  "its database answers\n192.0.2.1:3307: Hq Ping returned 0 / 5 Packets, each packet of 1044 "
                                  "bytes was waited for 3000 Milliseconds; its database does not answer"));
    // A list that cannot be used: said so, nothing sent.
    s.settings().writeString(Keys::HQAddress, hq + QStringLiteral(",") + hq);
    QTest::mouseClick(f.TestConnectionButton, Qt::LeftButton);
    // The refused list must also reset the count, which still stood at 5 from the ping before.
    EXPECT_EQ(f.pingReplies(), 0);
    EXPECT_EQ(boxes.told().constLast(), QStringLiteral("The HQ Address names \"%1\" twice. Give each head-office server once.").arg(hq));
    EXPECT_TRUE(f.TestConnectionButton->isEnabled());
}

// A branch and its head office: the same schema name on two servers.
class ImportUsersTest : public UserFormTest {
protected:
    // Head office gets its own folder, so that installing its schema does not write over the
    // branch's settings file.
    QTemporaryDir hqFolder;
    void SetUp() override
    {
        UserFormTest::SetUp();
        const TestServers &srv = TestServers::get();
        InstallDatabase({srv.adminUser, srv.adminPassword, s.schema.name(), srv.hqHost,
                         hqFolder.filePath(QStringLiteral("vorpellPOS.ini"))});
        QSqlDatabase h = ConnectAdmin(QStringLiteral("hq_setup"), srv.hqHost, s.schema.name());
        // One row for each case of the import: root, which must not be copied; anna, who is new to
        // the branch; and level5, who exists there with other rights and another password.
        RunSql(h, QStringLiteral("INSERT INTO user_db (UserName, Password, Rights) VALUES "
                                 "('root', 'hq-root-hash', 5), ('anna', ?, 4), ('level5', 'other-hash', 3)"),
               {HashPassword(QStringLiteral("annas"))});
        RunSql(h, QStringLiteral("INSERT INTO branch_db (Nr, Name, StartInvNo) VALUES (7, 'North', 5000)"));
        // Lets go of the handle first, since Qt wants no copy of a connection in use when that
        // connection is removed.
        h = QSqlDatabase();
        CloseDatabase(QStringLiteral("hq_setup"));
        // The local root has rights 2 against head office's 5, so a copied row would show at once.
        s.addUser(QStringLiteral("root"), QStringLiteral("local"), 2);
        s.settings().writeString(Keys::HQAddress, TestServers::get().hqHost);
        s.settings().writeString(Keys::BranchNo, QStringLiteral("7"));
    }
    // The session knows nothing of the schema on the second server, so it is dropped here. The
    // inner block ends the handle before the connection is closed.
    void TearDown() override
    {
        {
            QSqlDatabase h = ConnectAdmin(QStringLiteral("hq_drop"), TestServers::get().hqHost);
            RunSql(h, QStringLiteral("DROP DATABASE ") + QuoteIdentifier(s.schema.name()));
        }
        CloseDatabase(QStringLiteral("hq_drop"));
    }
    QVariant local(const QString &sql) { return SqlValue(s.dm->database(), sql); }
};

TEST_F(ImportUsersTest, CopiesUsersButRootAndRaisesTheInvoiceNumber)
{
    // Below branch 7's start number of 5000, so the import has to raise it to exactly 5000.
    s.settings().writeInteger(Keys::InvNo, 100);
    const QString localRoot = local(QStringLiteral("SELECT Password FROM user_db WHERE UserName='root'")).toString();
    TUserForm &f = show();
    QTest::mouseClick(f.ImportUsersButton, Qt::LeftButton);
    EXPECT_TRUE(boxes.told().isEmpty()) << boxes.told().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(local(QStringLiteral("SELECT Rights FROM user_db WHERE UserName='anna'")).toInt(), 4);
    EXPECT_TRUE(CheckPassword(QStringLiteral("annas"), local(QStringLiteral("SELECT Password FROM user_db WHERE UserName='anna'")).toString()));
    EXPECT_EQ(local(QStringLiteral("SELECT Rights FROM user_db WHERE UserName='level5'")).toInt(), 3); // rights copied
    // An existing user takes over the rights from head office, here 3 in place of 5, but keeps the
    // local password.
    EXPECT_NE(local(QStringLiteral("SELECT Password FROM user_db WHERE UserName='level5'")).toString(), QStringLiteral("other-hash"));
    EXPECT_EQ(local(QStringLiteral("SELECT Password FROM user_db WHERE UserName='root'")).toString(), localRoot);
    EXPECT_EQ(local(QStringLiteral("SELECT Rights FROM user_db WHERE UserName='root'")).toInt(), 2);
    EXPECT_EQ(s.settings().readInteger(Keys::InvNo), 5000);
    // The import must close its connection to head office when it is done.
    EXPECT_FALSE(hq.connected());
    EXPECT_EQ(s.dm->User_db.text(QStringLiteral("UserName")), QStringLiteral("level5"));
}

TEST_F(ImportUsersTest, NeverLowersTheInvoiceNumberAndNamesAMissingBranch)
{
    s.settings().writeInteger(Keys::InvNo, 9000);
    // Head office has a row for branch 7 but none for 8, so there is no start number to take and
    // 9000 has to stay.
    s.settings().writeString(Keys::BranchNo, QStringLiteral("8"));
    TUserForm &f = show();
    QTest::mouseClick(f.ImportUsersButton, Qt::LeftButton);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Branch not found!")});
    EXPECT_EQ(s.settings().readInteger(Keys::InvNo), 9000);
    boxes.clear();
    // Branch number 0 counts as none. From here three refusals follow without clearing the boxes,
    // and they are compared together at the end in the order of the clicks.
    s.settings().writeString(Keys::BranchNo, QStringLiteral("0"));
    QTest::mouseClick(f.ImportUsersButton, Qt::LeftButton);
    s.settings().writeString(Keys::HQAddress, QString()); // cleared: the button stays, the import refuses
    QTest::mouseClick(f.ImportUsersButton, Qt::LeftButton);
    s.settings().writeString(Keys::HQAddress, QStringLiteral("127.0.0.23"));
    // Branch 7 is valid again, which leaves the unreachable address as the one reason to refuse.
    s.settings().writeString(Keys::BranchNo, QStringLiteral("7"));
    QTest::mouseClick(f.ImportUsersButton, Qt::LeftButton);
    EXPECT_EQ(boxes.told(), (QStringList{QStringLiteral("No Branch No in setup!"), QStringLiteral("No HQ Address in setup!"),
                                          QStringLiteral("Unable to connect to HQ, make sure Address is correct")}));
}

} // namespace
