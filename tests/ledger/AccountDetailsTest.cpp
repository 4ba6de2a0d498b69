// Copying a chosen debtor's or creditor's details into the current document.

#include "LedgerFixture.h"

#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "ledger/AccountDetails.h"
#include "ledger/LMDataMod.h"

#include <gtest/gtest.h>

namespace {

// ClientName stands first so that mid(1) yields just the contact fields.
const QStringList DetailFields{"ClientName", "ClientTelW", "ClientTelC", "ClientAdr1", "ClientAdr2",
                               "ClientAdr3", "ClientPCode", "ClientVatNo", "ClientEMail"};

class AccountDetailsTest : public ::testing::Test {
protected:
    // The ledger path has to be in the settings before the connection is opened, and the
    // connection before the account table.
    void SetUp() override
    {
        settings.writeString(Keys::LMPath, books.path());
        lm.OpenLedgerConnection();
        lm.tblAccount.open();
    }
    // Leaves the wanted account as the current record of the filtered table, which is the record
    // the copying functions work from. The filter is switched off while its text is changed.
    void pick(const char *filter, int account)
    {
        lm.tblAccount.setFiltered(false);
        lm.tblAccount.setFilter(QLatin1String(filter));
        lm.tblAccount.setFiltered(true);
        ASSERT_TRUE(lm.tblAccount.locate(QStringLiteral("WAccountID"), account));
    }

    // Declared in order of dependence: the settings file lies in home, and lm is given the
    // settings. Destruction runs the other way round, so lm goes first.
    TestBooks books;
    QTemporaryDir home;
    IniFile settings{home.filePath(QStringLiteral("vorpellPOS.ini"))};
    TLMData lm{settings};
};

} // namespace

TEST_F(AccountDetailsTest, ACreditorChangesOnlyTheFieldsThatDiffer)
{
    pick("WAccountTypeID=2", 13);
    MemoryDocument doc;
    // The two telephone numbers and the first address line already equal the ledger's, so they
    // must not appear among the changed fields.
    doc.fields = {{"ClientName", "Old Supplier"}, {"ClientTelW", "011 555 0130"}, {"ClientTelC", "083 555 0131"},
                  {"ClientAdr1", "4 Timber Lane"}, {"GLDebNo", ""}};
    ChooseCreditorForPurchase(lm, doc);
    EXPECT_EQ(doc.changed, (QStringList{"ClientName", "ClientAdr2", "ClientAdr3", "ClientPCode", "ClientVatNo",
                                        "ClientEMail", "GLDebNo"}));
    // Seven fields change, but the document is put into edit only once.
    EXPECT_EQ(doc.edits, 1);
    EXPECT_EQ(doc.posts, 0); // the purchase screen saves it
    EXPECT_EQ(doc.fields.value("ClientName"), QStringLiteral("Cabinet Makers"));
    EXPECT_EQ(doc.fields.value("ClientPCode"), QStringLiteral("2093"));
    EXPECT_EQ(doc.fields.value("ClientVatNo"), QStringLiteral("4220654321"));
    EXPECT_EQ(doc.fields.value("ClientEMail"), QStringLiteral("orders@cabinet.example"));
    EXPECT_EQ(doc.fields.value("GLDebNo"), QStringLiteral("CAB001"));
    EXPECT_FALSE(lm.creditordetail.isActive()); // opened for the copy, closed again

    // A second copy over identical data must find no difference and so must not even begin an
    // edit.
    MemoryDocument same = doc;
    same.state = QStringLiteral("Browse");
    same.changed.clear();
    same.edits = 0;
    ChooseCreditorForPurchase(lm, same);
    EXPECT_TRUE(same.changed.isEmpty());
    EXPECT_EQ(same.edits, 0);
}

TEST_F(AccountDetailsTest, AnAccountWithoutADetailRowClearsTheContactFields)
{
    // This account has no detail row, so the name comes from the account itself and the contact
    // fields have nothing to be filled from.
    pick("WAccountTypeID=2", 14);
    MemoryDocument doc;
    // Fills each field with old text, so that a field left uncleared would be noticed.
    for (const QString &f : DetailFields)
        doc.fields[f] = QStringLiteral("old ") + f;
    doc.fields[QStringLiteral("ClientVatNo")] = QString(); // already empty: left alone
    doc.state = QStringLiteral("Insert");
    ChooseCreditorForPurchase(lm, doc);
    EXPECT_EQ(doc.edits, 0); // a new document is already being edited
    EXPECT_EQ(doc.fields.value("ClientName"), QStringLiteral("Paint Suppliers"));
    for (const QString &f : DetailFields.mid(1))
        EXPECT_TRUE(doc.fields.value(f).isEmpty()) << f.toStdString();
    EXPECT_FALSE(doc.changed.contains(QStringLiteral("ClientVatNo")));
    EXPECT_EQ(doc.fields.value("GLDebNo"), QStringLiteral("PAI001"));
}

// The sale differs from the purchase in that it posts the document itself and sets a caption, but
// only when the account number changes.
TEST_F(AccountDetailsTest, ADebtorForASaleSavesTheDocumentOnlyWhenItsAccountChanges)
{
    pick("WAccountTypeID=1", 10);
    QString caption;
    const auto setCaption = [&](const QString &c) { caption = c; };
    MemoryDocument doc;
    doc.fields = {{"GLDebNo", "CASH01"}, {"ClientName", "Cash"}};
    // The account goes from CASH01 to ABB001, so the document is saved once and returns to Browse.
    ChooseDebtorForSale(lm, doc, setCaption);
    EXPECT_EQ(caption, QStringLiteral("Debtor Invoice (Abbey Builders)"));
    EXPECT_EQ(doc.posts, 1);
    EXPECT_EQ(doc.state, QStringLiteral("Browse"));
    EXPECT_EQ(doc.fields.value("GLDebNo"), QStringLiteral("ABB001"));
    EXPECT_EQ(doc.fields.value("ClientAdr1"), QStringLiteral("12 Quarry Road"));

    // The same debtor again, with a changed telephone: copied, not saved, no new caption.
    caption.clear();
    // Only the telephone differs now. The copy puts the document into Edit and leaves it there for
    // the user to save, so the count of posts stays at 1.
    doc.fields[QStringLiteral("ClientTelW")] = QStringLiteral("changed");
    ChooseDebtorForSale(lm, doc, setCaption);
    EXPECT_TRUE(caption.isEmpty());
    EXPECT_EQ(doc.posts, 1);
    EXPECT_EQ(doc.state, QStringLiteral("Edit"));
    EXPECT_EQ(doc.fields.value("ClientTelW"), QStringLiteral("021 555 0110"));
}

TEST_F(AccountDetailsTest, ARefusedSaveLeavesTheDocumentInEditWithTheDatabasesText)
{
    pick("WAccountTypeID=1", 11); // no debtor details
    MemoryDocument doc;
    doc.fields = {{"GLDebNo", "CASH01"}, {"ClientAdr1", "somewhere"}};
    // Makes the document's save fail, so that the state left behind by the exception can be
    // checked.
    doc.refuseSave = true;
    try {
        ChooseDebtorForSale(lm, doc, nullptr);
        ADD_FAILURE();
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Lock wait timeout exceeded; try restarting transaction"));
    }
    // The copied values are kept after the failed save: the new account number is in place and the
    // address is already cleared, so the user can try again.
    EXPECT_EQ(doc.state, QStringLiteral("Edit"));
    EXPECT_EQ(doc.fields.value("GLDebNo"), QStringLiteral("BRO001"));
    EXPECT_TRUE(doc.fields.value("ClientAdr1").isEmpty());
}

TEST_F(AccountDetailsTest, ChoosingInAnEmptyListClearsTheDocumentsAccount)
{
    // The filter is set by hand because pick() insists on finding an account, and here none may
    // match.
    lm.tblAccount.setFilter(QStringLiteral("WAccountTypeID=9"));
    lm.tblAccount.setFiltered(true);
    ASSERT_TRUE(lm.tblAccount.isEmpty());
    MemoryDocument doc;
    doc.fields = {{"GLDebNo", "CAB001"}, {"ClientName", "Cabinet Makers"}, {"ClientTelW", "011"}};
    // With no current account the copied values are empty, so the old supplier's number, name and
    // telephone are wiped instead of staying on the document.
    ChooseCreditorForPurchase(lm, doc);
    EXPECT_TRUE(doc.fields.value("GLDebNo").isEmpty());
    EXPECT_TRUE(doc.fields.value("ClientName").isEmpty());
    EXPECT_TRUE(doc.fields.value("ClientTelW").isEmpty());
}
