// The Paradox table layer against books written by pxlib and read back by
// pxlib alone.

#include "LedgerFixture.h"

#include "ledger/LedgerError.h"
#include "ledger/LedgerQuery.h"
#include "ledger/ParadoxDatabase.h"
#include "ledger/ParadoxTable.h"
#include "ledger/Pxlib.h"
#include "ledger/tools/LedgerBooks.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

// GoogleTest constructs a new TableTest for each test, so books and db are built afresh and the
// tests do not put back what they change in them. The tests write through the layer and then judge
// the result by raw file bytes or by ReadWithPxlib, which does not go through ParadoxTable.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.addParam(QStringLiteral("path=") + books.path());
        db.open();
    }

    // Members are destroyed in reverse order of declaration, so db goes before the books it has
    // open. Keep books first.
    TestBooks books;
    ParadoxDatabase db{QStringLiteral("VorpellPOS")};
};

// The expected ids come from the constants in LedgerBooks::Accounts and not from the table, so a
// filter under test cannot influence what it is compared with.
std::set<int> AccountsOfTypes(std::initializer_list<int> types)
{
    std::set<int> out;
    for (const auto &a : LedgerBooks::Accounts)
        if (std::find(types.begin(), types.end(), a.type) != types.end())
            out.insert(a.id);
    return out;
}

// Walks the current view, with whatever filter is active, and leaves the cursor at its end. The
// set drops order, so this answers which rows are visible and not how they are sorted; Column is
// for that.
std::set<int> IdsInView(ParadoxTable &t)
{
    std::set<int> ids;
    for (t.first(); !t.eof(); t.next())
        ids.insert(t.integer(QStringLiteral("WAccountID")));
    return ids;
}

// Keeps the rows in the order the cursor visits them, duplicates included, which is what the
// checks on index order compare.
QStringList Column(ParadoxTable &t, const QString &field)
{
    QStringList out;
    for (t.first(); !t.eof(); t.next())
        out << t.text(field);
    return out;
}

// Bytes that differ between two equally long arrays, as offsets.
std::vector<int> Differences(const QByteArray &a, const QByteArray &b)
{
    // The loop stops at the shorter array, so a tail that was added or lost is not reported.
    // Callers compare the sizes first or pass slices cut to one length.
    std::vector<int> out;
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            out.push_back(i);
    return out;
}

// Reads a 16-bit little-endian number from offsets 2 and 3. The quint8 casts matter because char
// may be signed, and a byte of 0x80 or more would otherwise spread its sign bit over the result.
// The bytes 00 08, for example, give 0 | (8 << 8) = 2048.
int HeaderSize(const QByteArray &file)
{
    return quint8(file[2]) | (quint8(file[3]) << 8);
}

} // namespace

// Writes one row per case through the layer and reads it back twice, with a second ParadoxTable
// and with pxlib. The second reader is needed because an encoding mistake made the same way in the
// layer's writing and reading would cancel out.
TEST_F(TableTest, EveryFieldTypeRoundTripsAndPxlibReadsItTheSame)
{
    // WId fills bytes 0 to 3 of a record, so SText starts at offset 4, where the last check of
    // this test reads the raw text. The width of 12 lets "exactly12chr" fill the field to its last
    // byte.
    CreatePxTable(books.file("Kinds.DB"), {{"WId", pxfLong, 4}, {"SText", pxfAlpha, 12}, {"FNum", pxfNumber, 8},
                                          {"BFlag", pxfLogical, 1}, {"DDay", pxfDate, 4}, {"DStamp", pxfTimestamp, 8},
                                          {"WSmall", pxfShort, 2}, {"FMoney", pxfCurrency, 8}, {"TTime", pxfTime, 4}});
    struct Case {
        QVariant id, text, num, flag, day, stamp, small, money, time;
    };
    // Combines a leap day with the last millisecond of a day, so a wrong day count or a lost
    // fraction would both show.
    const QDateTime leap(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
    // The rows hold ordinary values, the low ends, the high ends, small mixed values and finally a
    // row of invalid QVariants, which stands for blank fields. The lowest integer is -2147483647
    // because the layer refuses -2147483648, as the next test shows.
    const std::vector<Case> cases = {
        {1, "plain", 0.0, false, QDate(2024, 2, 29), leap, 0, 0.0, QTime(0, 0)},
        {-2147483647, QString::fromUtf8("Café ©½ñ"), -1234.5678, true, QDate(1, 1, 1), QDateTime(QDate(1, 1, 1), QTime(0, 0)), -32767, -0.01, QTime(13, 45, 30, 250)},
        {2147483647, "exactly12chr", 1e300, true, QDate(9999, 12, 31), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)), 32767, 99999999.99, QTime(23, 59, 59, 999)},
        {0, "", -0.5, false, QDate(1970, 1, 1), QDateTime(QDate(2008, 2, 10), QTime(8, 0, 0, 1)), 1, 0.1, QTime(12, 0)},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
    };
    const QStringList names{"WId", "SText", "FNum", "BFlag", "DDay", "DStamp", "WSmall", "FMoney", "TTime"};
    // The list must follow the order of names, since both loops below pair names[i] with element
    // i.
    const auto valuesOf = [](const Case &c) { return QVariantList{c.id, c.text, c.num, c.flag, c.day, c.stamp, c.small, c.money, c.time}; };

    ParadoxTable t(db, QStringLiteral("kinds"), QStringLiteral("Kinds.DB"));
    t.open();
    for (const Case &c : cases) {
        t.append();
        const QVariantList values = valuesOf(c);
        for (int i = 0; i < names.size(); ++i)
            t.setValue(names[i], values[i]);
        t.post();
    }

    // A separate dataset on the same file, opened while t is still open, so the values must come
    // from what was posted and not from the row buffer of t.
    ParadoxTable again(db, QStringLiteral("again"), QStringLiteral("Kinds.DB"));
    again.open();
    // A fatal check, because the loop below moves to every row by number and would otherwise run
    // past the end.
    ASSERT_EQ(again.recordCount(), int(cases.size()));
    const PxTable px = ReadWithPxlib(books.file("Kinds.DB"));
    ASSERT_TRUE(px.error.isEmpty()) << px.error.toStdString();
    ASSERT_EQ(px.numRecords, int(cases.size()));
    for (size_t r = 0; r < cases.size(); ++r) {
        again.moveTo(int(r));
        const QVariantList expected = valuesOf(cases[r]);
        for (int i = 0; i < names.size(); ++i) {
            const QVariant want = expected[i];
            const QVariant layer = again.value(names[i]);
            const QVariant plain = px.value(int(r), names[i]);
            SCOPED_TRACE(QStringLiteral("row %1 field %2").arg(r).arg(names[i]).toStdString());
            // Text is compared as strings because row 3 sets "" and row 4 an invalid QVariant, and
            // toString() gives "" for both. The check does not tell an empty text from a blank
            // one.
            if (names[i] == QLatin1String("SText")) {
                EXPECT_EQ(layer.toString(), want.toString());
                EXPECT_EQ(plain.toString(), want.toString());
            } else if (!want.isValid()) {
                EXPECT_FALSE(layer.isValid());
                EXPECT_FALSE(plain.isValid());
            } else {
                // Both readers must agree before either is measured against the value that was
                // set. After that the type of that value picks the comparison: doubles within a
                // few units of the last place, integers widened to 64 bits so that the layer's own
                // integer type does not matter, and the rest directly.
                EXPECT_EQ(layer, plain);
                if (want.typeId() == QMetaType::Double)
                    EXPECT_DOUBLE_EQ(layer.toDouble(), want.toDouble());
                else if (want.typeId() == QMetaType::QDateTime)
                    EXPECT_EQ(layer.toDateTime(), want.toDateTime());
                else if (want.typeId() == QMetaType::Int)
                    EXPECT_EQ(layer.toLongLong(), want.toLongLong());
                else
                    EXPECT_EQ(layer, want);
            }
        }
    }
    // The bytes of the Windows code page, not UTF-8.
    EXPECT_EQ(px.raw.at(1).mid(4, 8), QByteArray("Caf\xe9 \xa9\xbd\xf1"));
}

// Each refusal has to come from setValue itself, before post, so a bad value never becomes part of
// a row that could be written.
TEST_F(TableTest, ValuesAFieldCannotHoldAreRefusedNamingTableAndFieldAndNothingIsWritten)
{
    const QByteArray before = FileBytes(books.file("message.DB"));
    ParadoxTable t(db, QStringLiteral("tblMessage"), QStringLiteral("message.DB"));
    t.open();
    struct Case {
        const char *field;
        QVariant value;
        const char *why;
    };
    // The cases sit just past the limits: 36 characters for a field of 35, and one below and one
    // above the integers from -2147483647 to 2147483647. The two characters of the second case
    // have no place in the table's code page. A bad value for the logical field BUsed is reported
    // with the same words as a bad integer.
    const Case cases[] = {
        {"SDescription", QString(36, QLatin1Char('x')), "longer than the field's 35 characters"},
        {"SDescription", QString::fromUtf8("漢字"), "cannot store"},
        {"WMessageID", qlonglong(-2147483648LL), "out of the field's range"},
        {"WMessageID", qlonglong(2147483648LL), "out of the field's range"},
        {"WMessageID", "12a", "not a valid integer value"},
        {"BUsed", "maybe", "not a valid integer value"},
    };
    for (const Case &c : cases) {
        t.append();
        // Sets a known value first. Where the refused field is WMessageID itself, reading back 1
        // afterwards shows that the failed call did not clear or half replace the earlier value.
        t.setValue(QStringLiteral("WMessageID"), 1);
        try {
            t.setValue(QLatin1String(c.field), c.value);
            // Reached only if setValue did not throw, so a value that is wrongly accepted fails
            // the test and does not slip by.
            ADD_FAILURE() << c.field << " took " << c.value.toString().toStdString();
        } catch (const LedgerError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Table \"message.DB\", field \"%1\"").arg(QLatin1String(c.field))))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.why))) << e.message().toStdString();
        }
        EXPECT_EQ(t.integer(QStringLiteral("WMessageID")), 1); // the row kept what it had
        // Drops the new row. Moving off a changed row posts it, so a row left pending could reach
        // the file and upset the byte comparison below.
        t.cancel();
    }
    t.close();
    EXPECT_EQ(FileBytes(books.file("message.DB")), before);

    // The texts the ledger keeps cut to the field's width.
    t.open();
    t.append();
    // The same text given to setValue would be refused as too long. The clipped form ends after
    // "room", which is exactly 35 characters.
    t.setClippedText(QStringLiteral("SDescription"), QString::fromUtf8("Lay-buy payment for the dining room suite, ref 1234"));
    EXPECT_EQ(t.text(QStringLiteral("SDescription")), QString::fromUtf8("Lay-buy payment for the dining room"));
}

// Without a code page the layer cannot know which byte stands for a character beyond ASCII, so it
// refuses such text and does not guess.
TEST_F(TableTest, ATableThatNamesNoCodePageTakesOnlyPlainText)
{
    CreatePxTable(books.file("Old.DB"), {{"SName", pxfAlpha, 20}});
    QByteArray bytes = FileBytes(books.file("Old.DB"));
    // With these two header bytes at zero the layer reports that the table names no code page. The
    // table is changed on disk before it is opened, so the open sees the altered header.
    bytes[0x6A] = 0;
    bytes[0x6B] = 0;
    WriteFileBytes(books.file("Old.DB"), bytes);
    ParadoxTable t(db, QStringLiteral("old"), QStringLiteral("Old.DB"));
    t.open();
    t.append();
    try {
        t.setValue(QStringLiteral("SName"), QString::fromUtf8("Café"));
        ADD_FAILURE();
    } catch (const LedgerError &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("Table \"Old.DB\", field \"SName\": the text \"Café\" holds a character beyond plain ASCII, and the table names no code page"));
    }
    // No second append is needed: the refused value left the row pending, and it can still take
    // another value and be posted.
    t.setValue(QStringLiteral("SName"), QStringLiteral("Cafe"));
    t.post();
    EXPECT_EQ(ReadWithPxlib(books.file("Old.DB")).value(0, "SName").toString(), QStringLiteral("Cafe"));
}

// Compares the file byte for byte before and after one edit. Rewriting a whole record from the
// fields the program knows would pass a check of the values it set, but could disturb the fields
// it does not use.
TEST_F(TableTest, AnEditChangesOnlyTheFieldsItSets)
{
    const QString path = books.file("Account.DB");
    const QByteArray before = FileBytes(path);
    const PxTable pxBefore = ReadWithPxlib(path);

    ParadoxTable t(db, QStringLiteral("tblAccount"), QStringLiteral("Account.DB"));
    t.open();
    ASSERT_TRUE(t.locate(QStringLiteral("WAccountID"), 10));
    t.edit();
    t.setValue(QStringLiteral("SDescription"), QStringLiteral("Abbey Builders (Pty)"));
    t.setValue(QStringLiteral("WAccountTypeID"), 2);
    t.post();
    t.close();

    const QByteArray after = FileBytes(path);
    const PxTable pxAfter = ReadWithPxlib(path);
    ASSERT_TRUE(pxAfter.error.isEmpty());
    // An edit rewrites the record in place, so the file may not grow. The equal size also lets
    // Differences cover the records completely.
    ASSERT_EQ(after.size(), before.size());
    // A field's offset in the record is the sum of the lengths of the fields before it. Both loops
    // add lengths until they meet the named field, so the test does not depend on a fixed layout.
    int descFrom = 0, typeFrom = 0;
    for (const PxField &f : pxAfter.fields) {
        if (f.name == QLatin1String("SDescription"))
            break;
        descFrom += f.length;
    }
    for (const PxField &f : pxAfter.fields) {
        if (f.name == QLatin1String("WAccountTypeID"))
            break;
        typeFrom += f.length;
    }
    // The row is looked up in the table as it was before the edit. Its number serves for both
    // tables, since an edit does not move records, and the locate above has already proved that
    // account 10 exists.
    int row = -1;
    for (int r = 0; r < pxBefore.numRecords; ++r)
        if (pxBefore.value(r, "WAccountID").toInt() == 10)
            row = r;
    for (int r = 0; r < pxAfter.numRecords; ++r) {
        const std::vector<int> diff = Differences(pxBefore.raw[size_t(r)], pxAfter.raw[size_t(r)]);
        if (r != row) {
            EXPECT_TRUE(diff.empty()) << "row " << r;
            continue;
        }
        // Bytes inside the two edited fields may differ or stay equal, so this bounds where
        // changes fall and does not demand them. The new values themselves are checked after the
        // loop.
        for (const int at : diff)
            EXPECT_TRUE((at >= descFrom && at < descFrom + 35) || (at >= typeFrom && at < typeFrom + 4)) << "byte " << at;
    }
    EXPECT_EQ(pxAfter.value(row, "SDescription").toString(), QStringLiteral("Abbey Builders (Pty)"));
    EXPECT_EQ(pxAfter.value(row, "WAccountTypeID").toInt(), 2);
    // Ledmoor's own fields of the row, and the whole header, are as they were;
    // only the header's change count moves on, as the table has a secondary
    // index (Account.XG0) that the engine brings up to date on its next use.
    for (const char *own : {"SNotes", "FCreditLimit", "WCategory", "TLastEdit", "BBlocked", "XCheck", "DSysDate"})
        EXPECT_EQ(pxAfter.value(row, own), pxBefore.value(row, own)) << own;
    const int headerSize = HeaderSize(before);
    // Exactly one header byte may differ, the one at 0x2D. An extra change anywhere else in the
    // header fails here too, because the whole list is compared.
    EXPECT_EQ(Differences(before.left(headerSize), after.left(headerSize)), std::vector<int>{0x2D});
    // The count is a single byte and wraps: after 255 the expected value is quint8(256) = 0.
    EXPECT_EQ(quint8(after[0x2D]), quint8(quint8(before[0x2D]) + 1));
}

// The books' account code index (Account.XG0) is a non-maintained one, which
// the engine brings up to date from the table when it next uses it: writing the
// table leaves the index file as it was and moves the table's change count on,
// which tells the engine the index is out of date. An index the engine keeps at
// every change (an incrementing one) cannot be kept by the program: its table is
// refused for writing, with nothing written.
TEST_F(TableTest, SecondaryIndexesAreLeftToTheEngineAndAnIncrementingOneRefusesWrites)
{
    const QString table = books.file("Account.DB");
    const QByteArray index = FileBytes(books.file("Account.XG0"));
    // The test depends on the books' index being of this kind, so it stops here if the books ever
    // change.
    ASSERT_EQ(int(index[4]), 6); // non-incrementing secondary index
    const QByteArray before = FileBytes(table);
    {
        // The inner scope destroys this dataset before the files are read again, so the comparison
        // sees everything the append wrote.
        ParadoxTable t(db, QStringLiteral("tblAccount"), QStringLiteral("Account.DB"));
        t.open();
        t.append();
        t.setValue(QStringLiteral("WAccountID"), 500);
        t.setValue(QStringLiteral("SAccountCode"), QStringLiteral("CAB500"));
        t.post();
    }
    const QByteArray after = FileBytes(table);
    EXPECT_EQ(FileBytes(books.file("Account.XG0")), index);
    EXPECT_EQ(quint8(after[0x2D]), quint8(quint8(before[0x2D]) + 1));
    const PxTable px = ReadWithPxlib(table);
    // Warnings count as failure here as well as errors, so the table must satisfy pxlib fully
    // after the count has moved past the index.
    EXPECT_TRUE(px.error.isEmpty() && px.warnings.isEmpty()) << px.error.toStdString() << px.warnings.toStdString();
    EXPECT_EQ(px.value(px.numRecords - 1, "SAccountCode").toString(), QStringLiteral("CAB500"));

    QByteArray kept = index;
    kept[4] = char(8); // an incrementing secondary index ".XGn"
    // Turns the copied index into a second one beside the first by changing its type byte and its
    // file name. It is put in place before the table is opened again.
    WriteFileBytes(books.file("Account.XG1"), kept);
    ParadoxTable t(db, QStringLiteral("tblAccount"), QStringLiteral("Account.DB"));
    t.open();
    try {
        // All three calls stand inside the try, so the test fixes that the write is refused, and
        // with which words, but not which of the calls refuses it.
        t.append();
        t.setValue(QStringLiteral("WAccountID"), 501);
        t.post();
        ADD_FAILURE() << "written";
    } catch (const LedgerError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Table \"Account.DB\" has an index the table engine keeps up to date with every change "
                                              "(Account.XG1), which the program cannot keep; it only reads this table."));
    }
    // Discards the row that the refusal may have left pending, so that the locate below does not
    // try to post it on its way to another record.
    t.cancel();
    // Compared with the bytes taken after account 500 was added, not with the first snapshot,
    // since that append was a permitted write.
    EXPECT_EQ(FileBytes(table), after);
    ASSERT_TRUE(t.locate(QStringLiteral("WAccountID"), 500)); // reading goes on
}

// Fills many blocks one posted row at a time, then checks the header byte by byte and the rows
// through pxlib. A mistake in linking a new block to the chain would show as a lost or misplaced
// row.
TEST_F(TableTest, AppendsChangeOnlyTheHeaderCountersAndPxlibReadsEveryRowAcrossBlocks)
{
    const QString path = books.file("message.DB");
    const QByteArray before = FileBytes(path);
    ParadoxTable t(db, QStringLiteral("tblMessage"), QStringLiteral("message.DB"));
    t.open();
    const int rows = 500; // many blocks of 2 KiB
    for (int i = 1; i <= rows; ++i) {
        t.append();
        t.setValue(QStringLiteral("WMessageID"), i);
        t.setValue(QStringLiteral("SDescription"), QStringLiteral("line %1").arg(i));
        t.post();
    }
    EXPECT_EQ(t.recordCount(), rows);
    t.close();

    const QByteArray after = FileBytes(path);
    const int headerSize = HeaderSize(before);
    // This list says where header changes are allowed, not that each of these bytes must change. A
    // difference at any other offset fails and names the byte.
    for (const int at : Differences(before.left(headerSize), after.left(headerSize)))
        EXPECT_TRUE((at >= 0x06 && at < 0x12) || at == 0x2D || at == 0x3A || at == 0x3B) << "header byte " << at;
    // 500 rows take the one-byte count round past 256, a net move of 244. A count of 20 would
    // become quint8(520) = 8.
    EXPECT_EQ(quint8(after[0x2D]), quint8(quint8(before[0x2D]) + rows)); // the change count, once a row
    const PxTable px = ReadWithPxlib(path);
    ASSERT_TRUE(px.error.isEmpty()) << px.error.toStdString();
    ASSERT_EQ(px.numRecords, rows);
    // Row r must hold number r + 1, so this checks file order as well as completeness: an append
    // goes after the rows already there.
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(px.value(r, "WMessageID").toInt(), r + 1);
        EXPECT_EQ(px.value(r, "SDescription").toString(), QStringLiteral("line %1").arg(r + 1));
        EXPECT_FALSE(px.value(r, "BUsed").isValid()); // Ledmoor's field stays blank on new rows
    }
}

TEST_F(TableTest, InsertPutsTheRowInTheFileAndNavigationPostsAPendingEdit)
{
    ParadoxTable t(db, QStringLiteral("LMBatTypes"), QStringLiteral("BatTypes.DB"));
    t.open();
    // The inserted row ends up after the existing records in the file, which is why pxlib finds it
    // below at index BatchTypeCount, the last one counting from zero.
    t.insert();
    EXPECT_EQ(t.stateText(), QStringLiteral("Insert"));
    t.setValue(QStringLiteral("WBatchTypeID"), 9);
    t.setValue(QStringLiteral("SDescription"), QStringLiteral("Journal"));
    t.first(); // moving off a changed row posts it
    EXPECT_EQ(t.stateText(), QStringLiteral("Browse"));
    EXPECT_EQ(t.recordCount(), LedgerBooks::BatchTypeCount + 1);
    t.close(); // a pending edit is dropped on close
    t.open();
    ASSERT_TRUE(t.locate(QStringLiteral("WBatchTypeID"), 9));
    t.edit();
    t.setValue(QStringLiteral("SDescription"), QStringLiteral("Dropped"));
    t.close();
    // Reading with pxlib after the close settles both halves: "Journal" was posted by moving away,
    // and "Dropped" never reached the file although the field had been set.
    const PxTable px = ReadWithPxlib(books.file("BatTypes.DB"));
    ASSERT_EQ(px.numRecords, LedgerBooks::BatchTypeCount + 1);
    EXPECT_EQ(px.value(LedgerBooks::BatchTypeCount, "SDescription").toString(), QStringLiteral("Journal"));
    EXPECT_EQ(px.value(LedgerBooks::BatchTypeCount, "WNextNumber"), QVariant()); // not named, left blank
}

// The filter, the order and locate all act on the same open dataset, so this test also shows that
// they can be changed one after another without reopening it.
TEST_F(TableTest, FiltersOrdersAndLocateFollowTheirRules)
{
    ParadoxTable t(db, QStringLiteral("tblAccount"), QStringLiteral("Account.DB"));
    t.open();
    EXPECT_EQ(t.recordCount(), LedgerBooks::AccountCount);

    struct FilterCase {
        const char *filter;
        std::set<int> ids;
    };
    // The filters are equality tests on one number field, alone or joined by "or", with and
    // without spaces round the equals sign. The last names the higher type first, so the order of
    // the terms must not matter.
    const FilterCase filters[] = {
        {"WAccountTypeID=4", AccountsOfTypes({4})},
        {"WAccountTypeID=1", AccountsOfTypes({1})},
        {"WAccountTypeID = 1 or WAccountTypeID = 2", AccountsOfTypes({1, 2})},
        {"WAccountTypeID=3 or WAccountTypeID=0", AccountsOfTypes({3, 0})},
    };
    for (const FilterCase &c : filters) {
        // Filtering is switched off before the text changes and on again after it, so each case
        // starts from the full table and not from the rows the previous filter left.
        t.setFiltered(false);
        t.setFilter(QLatin1String(c.filter));
        t.setFiltered(true);
        EXPECT_EQ(IdsInView(t), c.ids) << c.filter;
    }
    t.setFiltered(false);
    EXPECT_EQ(t.recordCount(), LedgerBooks::AccountCount);
    // Comparing a text field is refused when the filter is set, even though filtering is switched
    // off at this point.
    EXPECT_THROW(t.setFilter(QStringLiteral("SDescription = 'Sales'")), LedgerError);

    QStringList codes;
    for (const auto &a : LedgerBooks::Accounts)
        codes << QLatin1String(a.code);
    // Sorted with the plain QString comparison, in which case counts, to match what the index on
    // the account code must give.
    std::sort(codes.begin(), codes.end());
    t.setIndexName(QStringLiteral("Ind_AccountCode"));
    EXPECT_EQ(Column(t, QStringLiteral("SAccountCode")), codes);
    QStringList descriptions;
    for (const auto &a : LedgerBooks::Accounts)
        descriptions << QLatin1String(a.description);
    // The order by description ignores case, unlike the order by code. std::sort does not keep
    // ties in order, so the expected list is definite only while no two descriptions differ in
    // case alone.
    std::sort(descriptions.begin(), descriptions.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    t.setIndexFieldNames(QStringLiteral("SDescription"));
    EXPECT_EQ(Column(t, QStringLiteral("SDescription")), descriptions);
    EXPECT_THROW(t.setIndexName(QStringLiteral("Ind_Nothing")), LedgerError);

    // Goes back to code order, because locate returns the first match in the active order and the
    // checks below rely on that.
    t.setIndexName(QStringLiteral("Ind_AccountCode"));
    ASSERT_TRUE(t.locate(QStringLiteral("SAccountCode"), QStringLiteral("ABB001")));
    EXPECT_EQ(t.integer(QStringLiteral("WAccountID")), 10);
    EXPECT_FALSE(t.locate(QStringLiteral("SAccountCode"), QStringLiteral("abb001"))); // exact: case counts
    EXPECT_FALSE(t.locate(QStringLiteral("SAccountCode"), QStringLiteral("ABB")));    // exact: whole value
    EXPECT_EQ(t.integer(QStringLiteral("WAccountID")), 10);                          // stayed where it was
    ASSERT_TRUE(t.locate(QStringLiteral("WAccountID"), QStringLiteral("7")));         // text for a number
    EXPECT_EQ(t.text(QStringLiteral("SAccountCode")), QStringLiteral("850000"));
    // Without options locate is exact. These two flags together make it find a value that starts
    // with the given text in either case, so "c" finds "CAB001".
    const int startsWith = ParadoxTable::CaseInsensitive | ParadoxTable::PartialKey;
    ASSERT_TRUE(t.locate(QStringLiteral("SAccountCode"), QStringLiteral("c"), startsWith));
    EXPECT_EQ(t.text(QStringLiteral("SAccountCode")), QStringLiteral("CAB001")); // first in code order
    // The same kind of search under another order: the first match now has to be the first one by
    // description.
    t.setIndexFieldNames(QStringLiteral("SDescription"));
    ASSERT_TRUE(t.locate(QStringLiteral("SDescription"), QStringLiteral("p"), startsWith));
    EXPECT_EQ(t.text(QStringLiteral("SDescription")), QStringLiteral("Paint Suppliers"));
}

// The detail table is never told to refresh. Moving the master is enough to change which creditor
// rows it shows.
TEST_F(TableTest, DetailRowsFollowTheMastersCurrentAccount)
{
    ParadoxTable account(db, QStringLiteral("tblAccount"), QStringLiteral("Account.DB"));
    ParadoxTable creditor(db, QStringLiteral("creditordetail"), QStringLiteral("creditor.DB"));
    // The link is set before either table is open, so it has to take effect once both are.
    creditor.setMasterLink(&account, QStringLiteral("WAccountID"), QStringLiteral("WAccountID"));
    creditor.setIndexFieldNames(QStringLiteral("WAccountID"));
    account.open();
    creditor.open();
    struct Case {
        int account;
        int rows;
        const char *telephone;
    };
    // Account 13 has a row with a telephone number, 14 and 1 have none, and 15 has a row whose
    // number is blank. Reading the text gives "" in the last three, so the row count is what tells
    // a missing row from an empty field.
    for (const Case &c : {Case{13, 1, "011 555 0130"}, Case{14, 0, ""}, Case{15, 1, ""}, Case{1, 0, ""}}) {
        ASSERT_TRUE(account.locate(QStringLiteral("WAccountID"), c.account));
        EXPECT_EQ(creditor.recordCount(), c.rows) << c.account;
        EXPECT_EQ(creditor.text(QStringLiteral("STelephone1")), QLatin1String(c.telephone)) << c.account;
    }
    account.close();
    // The detail table is still open here, but with its master closed there is no current account
    // to match, so it must show nothing and not the whole table.
    EXPECT_EQ(creditor.recordCount(), 0);
}

TEST_F(TableTest, StatementsSelectUpdateAndDeleteWithBoundValues)
{
    ParadoxTable lines(db, QStringLiteral("tblDocLine"), QStringLiteral("DocLine.DB"));
    lines.open();
    for (const int doc : {5, 6, 5, 5, 6}) {
        lines.append();
        lines.setValue(QStringLiteral("WDocID"), doc);
        lines.setValue(QStringLiteral("WDocLineID"), lines.recordCount() + 1);
        lines.setValue(QStringLiteral("FQtyShipped"), 1.5);
        lines.post();
    }
    LedgerQuery q(db, QStringLiteral("LMQuery"));
    q.select(QStringLiteral("DocLine.DB"), {QStringLiteral("WDocLineID")}, {{QStringLiteral("WDocID"), 5}});
    QList<int> found;
    for (q.first(); !q.eof(); q.next())
        found << q.integer(QStringLiteral("WDocLineID"));
    EXPECT_EQ(found, (QList<int>{1, 3, 4}));

    // Conditions are joined by "and", and text is matched exactly. The three selects change one
    // thing at a time: both conditions right, the code in lower case, and the type wrong.
    q.select(QStringLiteral("Account.DB"), {QStringLiteral("WAccountID")},
             {{QStringLiteral("SAccountCode"), QStringLiteral("CAB001")}, {QStringLiteral("WAccountTypeID"), 2}});
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.integer(QStringLiteral("WAccountID")), 13);
    q.select(QStringLiteral("Account.DB"), {QStringLiteral("WAccountID")},
             {{QStringLiteral("SAccountCode"), QStringLiteral("cab001")}, {QStringLiteral("WAccountTypeID"), 2}});
    EXPECT_TRUE(q.isEmpty());
    q.select(QStringLiteral("Account.DB"), {QStringLiteral("WAccountID")},
             {{QStringLiteral("SAccountCode"), QStringLiteral("CAB001")}, {QStringLiteral("WAccountTypeID"), 1}});
    EXPECT_TRUE(q.isEmpty());
    try {
        // A condition on a field the table lacks must raise an error. Treating it as no match
        // would turn a wrong field name into an empty result.
        q.select(QStringLiteral("DocHead.DB"), {QStringLiteral("SDocNo")}, {{QStringLiteral("WTypeIdent"), 12}});
        ADD_FAILURE();
    } catch (const LedgerError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Table \"DocHead.DB\" has no field \"WTypeIdent\", which the program needs."));
    }

    // The return value is the number of rows changed. All three conditions are needed to narrow
    // the totals to a single row.
    EXPECT_EQ(q.update(QStringLiteral("Totals.DB"), {{QStringLiteral("FAmount"), 12.5}},
                       {{QStringLiteral("WAccountID"), 7}, {QStringLiteral("WPeriodID"), 20}, {QStringLiteral("BActual"), true}}),
              1);
    EXPECT_EQ(q.remove(QStringLiteral("DocLine.DB"), {{QStringLiteral("WDocID"), 5}}), 3);
    EXPECT_EQ(lines.recordCount(), 2); // the open dataset read the table again

    const PxTable px = ReadWithPxlib(books.file("DocLine.DB"));
    ASSERT_TRUE(px.error.isEmpty());
    ASSERT_EQ(px.numRecords, 2);
    EXPECT_EQ(px.value(0, "WDocID").toInt(), 6);
    EXPECT_EQ(px.value(1, "WDocLineID").toInt(), 5);
    const PxTable totals = ReadWithPxlib(books.file("Totals.DB"));
    // Scans the whole table and not just the target row, so an amount written to a wrong row is
    // counted as well. This relies on the books starting with every FAmount at zero.
    int changed = 0;
    for (int r = 0; r < totals.numRecords; ++r) {
        if (totals.value(r, "FAmount").toDouble() != 0.0) {
            ++changed;
            EXPECT_EQ(totals.value(r, "WAccountID").toInt(), 7);
            EXPECT_EQ(totals.value(r, "WPeriodID").toInt(), 20);
            EXPECT_TRUE(totals.value(r, "BActual").toBool());
            // The update did not name this field, so the row must still hold what it held before.
            EXPECT_EQ(totals.value(r, "FForexAmount").toDouble(), 1.0);
        }
    }
    EXPECT_EQ(changed, 1);
}

// Exclusive use is tested across processes, with a helper program as the other side: first the
// helper holds the table, then this process does.
TEST_F(TableTest, AnExclusiveOpenRefusesEveryOtherOpenerUntilItsHolderEnds)
{
    ParadoxTable batCon(db, QStringLiteral("LMBatCon"), QStringLiteral("BatCon.DB"));
    batCon.setExclusive(true);
    {
        Helper holder({QStringLiteral("hold-exclusive"), books.path(), QStringLiteral("BatCon.DB")});
        // Waiting for "ready" makes sure that the helper holds the table before the opens below
        // are tried. Without it they could win the race and succeed.
        ASSERT_EQ(holder.readLine(), QStringLiteral("ready"));
        try {
            batCon.open();
            ADD_FAILURE() << "opened while held";
        } catch (const LedgerError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Table \"BatCon.DB\" is in use by another program or workstation and cannot be opened exclusively."));
        }
        // An ordinary open is refused too, but with a different message: the one who wants the
        // table exclusively is told it is in use, the other that someone has it exclusively.
        ParadoxTable shared(db, QStringLiteral("shared"), QStringLiteral("BatCon.DB"));
        try {
            shared.open();
            ADD_FAILURE() << "opened while held";
        } catch (const LedgerError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Table \"BatCon.DB\" is opened exclusively by another program or workstation."));
        }
        holder.kill(); // a killed holder leaves nothing locked
    }
    // The same object whose open failed above is used again, so a refused open must leave it fit
    // for another try.
    batCon.open();
    Helper second({QStringLiteral("open"), books.path(), QStringLiteral("BatCon.DB")});
    EXPECT_EQ(second.readLine(), QStringLiteral("error: Table \"BatCon.DB\" is opened exclusively by another program or workstation."));
    // The exit code is valid only after the process has ended, so finish() has to come first.
    second.finish();
    EXPECT_EQ(second.process().exitCode(), 2);
    batCon.close();
    // Shows that close() gives up the exclusive hold, and not just the end of the process.
    Helper third({QStringLiteral("open"), books.path(), QStringLiteral("BatCon.DB")});
    EXPECT_EQ(third.readLine(), QStringLiteral("opened"));
}

// Each case damages a copy of the same good table in one way and expects a message that names the
// table, a dataset that stays closed, and a file left exactly as damaged.
TEST_F(TableTest, DamagedTablesAreRefusedByNameAndLeftAsTheyWere)
{
    const QByteArray totals = FileBytes(books.file("Totals.DB"));
    const int headerSize = HeaderSize(totals);
    // Blocks of 2048 bytes follow the header, so block 2 starts at headerSize + 2048. The cases
    // below alter or cut that block and need it to be there in full.
    ASSERT_GT(totals.size(), headerSize + 2 * 2048);
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *message;
    };
    QByteArray loop = totals;
    // The first two bytes of a block are the number of the next block, low byte first. Writing 2
    // and 0 into block 2 makes it its own successor, and a reader that did not notice would never
    // finish.
    loop[headerSize + 2048] = 2; // block 2 points back at itself
    loop[headerSize + 2048 + 1] = 0;
    QByteArray counted = totals;
    // Adds to one of the header's counts without adding any records, so that the counts and the
    // blocks no longer agree.
    counted[6] = char(quint8(counted[6]) + 5);
    QByteArray garbage = totals;
    // Overwrites the first 64 bytes with a fixed pattern, so the outcome is the same in every run.
    // The header size, for example, now reads as A7 A6, which is 0xA6A7 or 42663.
    for (int i = 0; i < 0x40; ++i)
        garbage[i] = char(0xA5 ^ i);
    QByteArray badBlock = totals;
    badBlock[headerSize + 4] = 0x7f; // a record count no block can hold
    // The first case keeps block 1 whole and 100 bytes of block 2, the second ends inside the
    // header. Where only the start of a message is given, the case does not fix the wording after
    // it.
    const Case cases[] = {
        {"cut short", totals.left(headerSize + 2048 + 100), "Table \"Totals.DB\" is damaged: the file is cut short: block 2 lies beyond its end."},
        {"inside the header", totals.left(300), "Table \"Totals.DB\" is damaged: the file is cut short inside its header."},
        {"chain in a circle", loop, "Table \"Totals.DB\" is damaged: its chain of data blocks runs in a circle at block 2."},
        {"counts", counted, "Table \"Totals.DB\" is damaged: its header counts"},
        {"garbage", garbage, "Table \"Totals.DB\" is damaged:"},
        {"block count", badBlock, "Table \"Totals.DB\" is damaged: block 1 claims an impossible number of records."},
        {"empty file", QByteArray(), "Table \"Totals.DB\" is damaged: the file is too short to hold a table header."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(books.file("Totals.DB"), c.bytes);
        ParadoxTable t(db, QStringLiteral("LMTotal"), QStringLiteral("Totals.DB"));
        try {
            t.open();
            ADD_FAILURE() << "opened";
        } catch (const LedgerError &e) {
            // Matches the beginning of the message only, which lets the cases for the counts and
            // the garbage leave the details open.
            EXPECT_TRUE(e.message().startsWith(QLatin1String(c.message))) << e.message().toStdString();
        }
        EXPECT_FALSE(t.isActive());
        EXPECT_EQ(FileBytes(books.file("Totals.DB")), c.bytes);
    }

    QTemporaryDir empty;
    ParadoxDatabase none(QStringLiteral("none"));
    none.addParam(QStringLiteral("path=") + empty.path());
    none.open(); // a folder without tables connects
    ParadoxTable missing(none, QStringLiteral("tblAccount"), QStringLiteral("Account.DB"));
    try {
        missing.open();
        ADD_FAILURE();
    } catch (const LedgerError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Table \"Account.DB\" does not exist in %1.").arg(QFileInfo(empty.path()).absoluteFilePath()));
    }
    // Trying to open a missing table must neither create it nor leave another file in the folder.
    EXPECT_TRUE(QDir(empty.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(TableTest, WhatAnInterruptedAppendLeavesIsReadAndRepairedByTheNextAppend)
{
    const QString path = books.file("message.DB");
    {
        // This dataset lives only inside the block, so it is closed before the bytes are taken as
        // the committed state.
        ParadoxTable t(db, QStringLiteral("tblMessage"), QStringLiteral("message.DB"));
        t.open();
        for (int i = 1; i <= 3; ++i) {
            t.append();
            t.setValue(QStringLiteral("WMessageID"), i);
            t.setValue(QStringLiteral("SDescription"), QStringLiteral("kept %1").arg(i));
            t.post();
        }
    }
    const QByteArray committed = FileBytes(path);
    const int headerSize = HeaderSize(committed);
    // The record size is the 16-bit little-endian number in the first two bytes of the file, read
    // the same way as HeaderSize reads its own.
    const int recordSize = quint8(committed[0]) | (quint8(committed[1]) << 8);

    // Cut off after the record and its block count, before the header count:
    // the block holds a fourth record the header does not count.
    QByteArray surplus = committed;
    // A block starts with 6 bytes of its own, then its records follow without gaps. Record n of
    // block 1 starts at headerSize + 6 + (n - 1) * recordSize, which for the fourth is 3 *
    // recordSize past the first.
    const int slot4 = headerSize + 6 + 3 * recordSize;
    QByteArray record = surplus.mid(headerSize + 6, recordSize);
    // Makes the stray record differ from the first one it was copied from.
    record[5] = 'X';
    surplus.replace(slot4, recordSize, record);
    // The block holds the offset of its last record and not a count: one record gives 0, three
    // give 2 * recordSize and four give 3 * recordSize. Only the low byte is set here, which is
    // right as long as 3 * recordSize stays below 256.
    surplus[headerSize + 4] = char(3 * recordSize);
    // ... and a whole new block written at the end that nothing counts yet.
    surplus.append(QByteArray(2048, char(0x11)));
    WriteFileBytes(path, surplus);

    // Both readers must go by the header's count of 3 and ignore the surplus record and the
    // unlinked block at the end of the file.
    const PxTable px = ReadWithPxlib(path);
    EXPECT_TRUE(px.error.isEmpty()) << px.error.toStdString();
    EXPECT_EQ(px.numRecords, 3);
    ParadoxTable t(db, QStringLiteral("tblMessage"), QStringLiteral("message.DB"));
    t.open();
    EXPECT_EQ(t.recordCount(), 3);
    // The next append has to reuse the fourth slot. If it went after the stray record, record 3
    // would read as the stray one and not as "next".
    t.append();
    t.setValue(QStringLiteral("WMessageID"), 4);
    t.setValue(QStringLiteral("SDescription"), QStringLiteral("next"));
    t.post();
    t.close();
    const PxTable repaired = ReadWithPxlib(path);
    ASSERT_TRUE(repaired.error.isEmpty());
    ASSERT_EQ(repaired.numRecords, 4);
    EXPECT_EQ(repaired.value(2, "SDescription").toString(), QStringLiteral("kept 3"));
    EXPECT_EQ(repaired.value(3, "SDescription").toString(), QStringLiteral("next")); // the stray record is gone
}

// Both helpers append to message.DB and put their own name and a running number in each row, so
// the finished table shows who wrote what and in which order.
TEST_F(TableTest, TwoProcessesAppendingAtOnceLoseNoRow)
{
    const int rows = 1000;
    Helper a({QStringLiteral("append-rows"), books.path(), QStringLiteral("A"), QString::number(rows)});
    Helper b({QStringLiteral("append-rows"), books.path(), QStringLiteral("B"), QString::number(rows)});
    GoTogether(a, b);
    // A fatal assertion inside GoTogether returns from that function only, so the test has to
    // check for it and stop by itself.
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(a.readLine(30000), QStringLiteral("done"));
    EXPECT_EQ(b.readLine(30000), QStringLiteral("done"));
    const PxTable px = ReadWithPxlib(books.file("message.DB"));
    ASSERT_TRUE(px.error.isEmpty()) << px.error.toStdString();
    ASSERT_EQ(px.numRecords, 2 * rows);
    // Holds the last number seen from each writer.
    std::map<QString, int> last{{QStringLiteral("A"), 0}, {QStringLiteral("B"), 0}};
    int turns = 0;
    QString previous;
    for (int r = 0; r < px.numRecords; ++r) {
        const QStringList parts = px.value(r, "SDescription").toString().split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 2);
        // Counts the places where the writer changes from one row to the next; the first row has
        // no predecessor and adds nothing. The sequence A A B A gives 2.
        turns += !previous.isEmpty() && previous != parts[0];
        previous = parts[0];
        // Each number must be exactly one more than that writer's last, so a lost, repeated or
        // swapped row fails at once. Ending at rows for both then proves that nothing is missing.
        EXPECT_EQ(parts[1].toInt(), last[parts[0]] + 1) << "each writer's rows in its order";
        last[parts[0]] = parts[1].toInt();
        EXPECT_EQ(px.value(r, "WMessageID").toInt(), last[parts[0]]);
    }
    EXPECT_EQ(last[QStringLiteral("A")], rows);
    EXPECT_EQ(last[QStringLiteral("B")], rows);
    // If one helper had finished before the other began, there would be a single change of writer.
    // More than 10 shows that the two really competed for the table.
    EXPECT_GT(turns, 10) << "the writers took turns";
}

// Three runs are killed one after another on the same books, so each starts from what the last one
// left behind.
TEST_F(TableTest, ARunKilledWhileAppendingLeavesValidTablesWithEveryPostedRow)
{
    // The number of the last row in the table when a run begins. Since message numbers start at 1
    // and leave no gaps, it is also the record count.
    int lastPosted = 0;
    for (const int killAfter : {1, 37, 150}) {
        Helper writer({QStringLiteral("append-messages"), books.path()});
        ASSERT_EQ(writer.readLine(), QStringLiteral("ready"));
        int posted = lastPosted;
        // The helper reports absolute message numbers, not a count for its own run, so the target
        // is counted from lastPosted. In "posted 38" the number starts at index 7, after the word
        // and its space.
        while (posted < lastPosted + killAfter) {
            const QString line = writer.readLine();
            ASSERT_TRUE(line.startsWith(QLatin1String("posted "))) << line.toStdString();
            posted = line.mid(7).toInt();
        }
        writer.kill(); // mid-run, wherever it is
        const PxTable messages = ReadWithPxlib(books.file("message.DB"));
        ASSERT_TRUE(messages.error.isEmpty()) << messages.error.toStdString();
        // At least, and not exactly: the helper keeps running while its output is read, so it may
        // have posted more rows before the kill reached it.
        ASSERT_GE(messages.numRecords, posted);
        for (int r = 0; r < messages.numRecords; ++r) {
            EXPECT_EQ(messages.value(r, "WMessageID").toInt(), r + 1);
            EXPECT_EQ(messages.value(r, "SDescription").toString(), QStringLiteral("message %1").arg(r + 1));
        }
        const PxTable counter = ReadWithPxlib(books.file("Global.DB"));
        ASSERT_TRUE(counter.error.isEmpty());
        // A number has to be taken from the counter before its row is posted. The counter may
        // therefore be ahead of the rows after a kill, but never behind, or the next run would
        // give out a number already used.
        EXPECT_GE(counter.value(0, "WNewMessageID").toInt(), messages.numRecords + 1);
        // The layer opens what the killed run left and goes on from there.
        ParadoxTable t(db, QStringLiteral("tblMessage"), QStringLiteral("message.DB"));
        t.open();
        EXPECT_EQ(t.recordCount(), messages.numRecords);
        lastPosted = messages.numRecords;
        // The next run numbers from the counter, which may have moved past a row never posted.
        const int next = counter.value(0, "WNewMessageID").toInt();
        // With 38 records and a counter at 40, number 39 was taken but never posted. The loop adds
        // row 39, and lastPosted becomes 39, so the next run starts with record 40 holding message
        // 40.
        if (next != messages.numRecords + 1) {
            // Fill the gap so that the row numbers of this test stay the record numbers.
            for (int id = messages.numRecords + 1; id < next; ++id) {
                t.append();
                t.setValue(QStringLiteral("WMessageID"), id);
                t.setValue(QStringLiteral("SDescription"), QStringLiteral("message %1").arg(id));
                t.post();
            }
            lastPosted = next - 1;
        }
    }
}

// The update has to be all or nothing: the held record is the third of four matches, so a version
// that locked and wrote row by row would already have changed the first two.
TEST_F(TableTest, AnUpdateThatMeetsARecordHeldInEditChangesNothing)
{
    ParadoxTable lines(db, QStringLiteral("tblDocLine"), QStringLiteral("DocLine.DB"));
    lines.open();
    for (int i = 1; i <= 4; ++i) {
        lines.append();
        lines.setValue(QStringLiteral("WDocID"), 5);
        lines.setValue(QStringLiteral("WDocLineID"), i);
        lines.post();
    }
    const QByteArray before = FileBytes(books.file("DocLine.DB"));
    LedgerQuery q(db, QStringLiteral("LMQuery"));
    {
        // The last argument picks the record the helper holds in edit, which is the one with
        // WDocLineID 3.
        Helper holder({QStringLiteral("hold-record"), books.path(), QStringLiteral("DocLine.DB"), QStringLiteral("3")});
        ASSERT_EQ(holder.readLine(), QStringLiteral("ready"));
        try {
            q.update(QStringLiteral("DocLine.DB"), {{QStringLiteral("FQtyShipped"), 2.0}}, {{QStringLiteral("WDocID"), 5}});
            ADD_FAILURE() << "updated a held record";
        } catch (const LedgerInUse &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Table \"DocLine.DB\": a record is held in edit by another user; nothing was changed."));
        }
        // This statement matches the held row alone, so add must respect a record held by someone
        // else just as update does.
        EXPECT_THROW(q.add(QStringLiteral("DocLine.DB"), QStringLiteral("FQtyShipped"), 1.0, {{QStringLiteral("WDocLineID"), 3}}), LedgerInUse);
        EXPECT_EQ(FileBytes(books.file("DocLine.DB")), before); // not even the rows before the held one
        // A value the field cannot hold is refused before anything is read.
        EXPECT_THROW(q.update(QStringLiteral("DocLine.DB"), {{QStringLiteral("WDocID"), QStringLiteral("x")}}, {}), LedgerError);
        holder.finish();
    }
    // The same update succeeds once the helper has let go, which also shows that the refused
    // attempt left no locks of its own behind.
    EXPECT_EQ(q.update(QStringLiteral("DocLine.DB"), {{QStringLiteral("FQtyShipped"), 2.0}}, {{QStringLiteral("WDocID"), 5}}), 4);
    const PxTable px = ReadWithPxlib(books.file("DocLine.DB"));
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(px.value(r, "FQtyShipped").toDouble(), 2.0);
}

// The amounts are changed through a LedgerQuery while another dataset has the same table open, and
// that dataset must show the new values without being reopened.
TEST_F(TableTest, AddingToATotalIsOneStatementTheOpenDatasetSees)
{
    ParadoxTable totals(db, QStringLiteral("LMTotal"), QStringLiteral("Totals.DB"));
    totals.open();
    const QList<LedgerCondition> actual3{{QStringLiteral("WAccountID"), 7}, {QStringLiteral("WPeriodID"), 3}, {QStringLiteral("BActual"), true}};
    ASSERT_TRUE(totals.locate(actual3));
    // Remembered to show that the dataset, although it takes in the changed data, stays on the
    // same row and does not jump to the start.
    const qint64 row = totals.bookmark();
    LedgerQuery q(db, QStringLiteral("LMQuery"));
    EXPECT_EQ(q.add(QStringLiteral("Totals.DB"), QStringLiteral("FAmount"), 100.25, actual3, LedgerQuery::Rows::First), 1);
    EXPECT_EQ(q.add(QStringLiteral("Totals.DB"), QStringLiteral("FAmount"), -0.25, actual3, LedgerQuery::Rows::First), 1);
    EXPECT_EQ(totals.bookmark(), row);
    // The amount starts at 0, so 100.25 and then -0.25 leave 100.0, read here straight from the
    // open dataset.
    EXPECT_DOUBLE_EQ(totals.number(QStringLiteral("FAmount")), 100.0);
    // When no row matches, the result is 0 and no exception, so a caller has to look at the count
    // to notice it.
    EXPECT_EQ(q.add(QStringLiteral("Totals.DB"), QStringLiteral("FAmount"), 5.0, {{QStringLiteral("WAccountID"), 99}}), 0);

    // A blank amount counts as nothing; with First only the first match of several moves.
    totals.append();
    // FAmount is left unset on purpose, which makes this a second matching row with a blank
    // amount.
    totals.setValue(QStringLiteral("WAccountID"), 7);
    totals.setValue(QStringLiteral("WPeriodID"), 3);
    totals.setValue(QStringLiteral("BActual"), true);
    totals.post();
    // Without Rows::First every match moves: the first row goes from 100.0 to 101.5 and the blank
    // one to 1.5. The next call moves only the first, to 102.5, which gives the two amounts
    // expected below.
    EXPECT_EQ(q.add(QStringLiteral("Totals.DB"), QStringLiteral("FAmount"), 1.5, actual3), 2);
    EXPECT_EQ(q.add(QStringLiteral("Totals.DB"), QStringLiteral("FAmount"), 1.0, actual3, LedgerQuery::Rows::First), 1);
    q.select(QStringLiteral("Totals.DB"), {QStringLiteral("FAmount")}, actual3);
    QList<double> amounts;
    for (q.first(); !q.eof(); q.next())
        amounts << q.value(QStringLiteral("FAmount")).toDouble();
    EXPECT_EQ(amounts, (QList<double>{102.5, 1.5}));
    // Amounts can be added only where the field can hold the result: a logical field is refused,
    // and so is half a unit on a whole-number field.
    EXPECT_THROW(q.add(QStringLiteral("Totals.DB"), QStringLiteral("BActual"), 1.0, actual3), LedgerError);
    EXPECT_THROW(q.add(QStringLiteral("Totals.DB"), QStringLiteral("WPeriodID"), 0.5, actual3), LedgerError);
}

// If reading and writing back were separate steps, both helpers could read 10 and both write 11,
// and one addition would be lost. Each lost one would leave the final total short.
TEST_F(TableTest, TwoProcessesAddingToOneTotalLoseNoAmount)
{
    const int each = 300;
    Helper a({QStringLiteral("add-many"), books.path(), QString::number(each)});
    Helper b({QStringLiteral("add-many"), books.path(), QString::number(each)});
    GoTogether(a, b);
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(a.readLine(30000), QStringLiteral("done"));
    EXPECT_EQ(b.readLine(30000), QStringLiteral("done"));
    LedgerQuery q(db, QStringLiteral("LMQuery"));
    q.select(QStringLiteral("Totals.DB"), {QStringLiteral("FAmount")},
             {{QStringLiteral("WAccountID"), 7}, {QStringLiteral("WPeriodID"), 3}, {QStringLiteral("BActual"), true}});
    ASSERT_EQ(q.recordCount(), 1);
    // Both helpers add 300 times to the same row, so a total that starts at 0 must end at 600.
    EXPECT_DOUBLE_EQ(q.value(QStringLiteral("FAmount")).toDouble(), 2.0 * each);
}
