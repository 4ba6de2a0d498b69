/*
 * Exercises Dataset, and the DataSource and DatasetModel on top of it, against a real server. Each
 * test gets a schema of its own with the same few rows, takes a closed dataset from table() or
 * builds one itself, opens it and works on it. Where a write matters, server() then asks the
 * database itself, so a value that changed only in memory does not pass. Keys and row positions in
 * the tests rest on the rows inserted in SetUp.
 */
#include "core/DataSource.h"
#include "core/Database.h"
#include "core/DatasetModel.h"
#include "core/Errors.h"
#include "support/TestEnv.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A small pair of tables of the same shape as the documents and their lines.
class DatasetTest : public ::testing::Test {
protected:
    QString schema = UniqueSchemaName(QStringLiteral("ds"));
    // Built from schema, which therefore has to be declared before it.
    QString conn = QStringLiteral("ds_") + schema;
    QSqlDatabase db;

    void SetUp() override
    {
        {
            // The block ends the life of this handle before the connection is closed: Qt wants no
            // QSqlDatabase copy left in use when a connection is removed.
            QSqlDatabase admin = ConnectAdmin(QStringLiteral("ds_setup"), TestServers::get().localHost);
            RunSql(admin, QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(schema));
        }
        CloseDatabase(QStringLiteral("ds_setup"));
        db = ConnectAdmin(conn, TestServers::get().localHost, schema);
        // The defaults of InvNo and Completed let a test post a row without them. DECIMAL(10,2)
        // holds at most 99999999.99, which the test of refused posts goes beyond.
        RunSql(db, QStringLiteral("CREATE TABLE head_db (Nr INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                  "ClientName VARCHAR(30), InvNo INT UNSIGNED NOT NULL DEFAULT 0, "
                                  "Completed VARCHAR(5) NOT NULL DEFAULT 'False', InvTotal DECIMAL(10,2)) ENGINE=InnoDB"));
        RunSql(db, QStringLiteral("CREATE TABLE line_db (Nr INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                  "LinkId INT UNSIGNED NOT NULL, Description VARCHAR(45), Qty DECIMAL(8,2), "
                                  "Price DECIMAL(10,2)) ENGINE=InnoDB"));
        // The keys become 1, 2 and 3 in this order. InvNo runs 3, 1, 2 so that sorting by it
        // really moves rows, bob is in lower case to show how case is treated, and Alice has no
        // total.
        RunSql(db, QStringLiteral("INSERT INTO head_db (ClientName, InvNo, InvTotal) VALUES "
                                  "('Cash', 3, '10.00'), ('bob', 1, '2.50'), ('Alice', 2, NULL)"));
        // Head 1 has two lines, head 2 has one and head 3 has none, which gives the detail test a
        // full, a short and an empty set.
        RunSql(db, QStringLiteral("INSERT INTO line_db (LinkId, Description, Qty, Price) VALUES "
                                  "(1, 'Bread', '0.50', '2.01'), (1, 'Milk', '2.00', '1.25'), (2, 'Eggs', '1.00', '2.50')"));
    }
    void TearDown() override
    {
        // The schema is dropped while its connection is still open. The member handle is cleared
        // next, for the same reason as in SetUp, and only then is the connection closed.
        RunSql(db, QStringLiteral("DROP DATABASE ") + QuoteIdentifier(schema));
        db = QSqlDatabase();
        CloseDatabase(conn);
    }
    // Returns the dataset set up but closed; the test has to open it. Ordering by Nr keeps row
    // positions predictable, with row 0 holding key 1.
    std::unique_ptr<Dataset> table(const QString &name, const QString &orderBy = QStringLiteral("Nr"))
    {
        auto ds = std::make_unique<Dataset>(name);
        ds->setDatabase(conn);
        ds->setTable(name, orderBy);
        return ds;
    }
    QVariant server(const QString &sql, const QVariantList &values = {}) { return SqlValue(db, sql, values); }
};

TEST_F(DatasetTest, OpensWithTypedFieldsAnyCaseAndExactDecimals)
{
    auto heads = table(QStringLiteral("head_db"));
    heads->open();
    ASSERT_EQ(heads->recordCount(), 3);
    EXPECT_EQ(heads->currentRow(), 0);
    // Field names are found in any mix of case, and the length comes from the column, VARCHAR(30).
    EXPECT_EQ(heads->field(heads->fieldIndex(QStringLiteral("clientname"))).length, 30);
    EXPECT_EQ(heads->field(heads->fieldIndex(QStringLiteral("InvTotal"))).kind, FieldDef::Kind::Decimal);
    EXPECT_TRUE(heads->field(heads->fieldIndex(QStringLiteral("NR"))).autoIncrement);
    // The decimal comes back as text with both its places; a floating value would print as 10.
    EXPECT_EQ(heads->value(QStringLiteral("INVTOTAL")).toString(), QStringLiteral("10.00"));
    EXPECT_EQ(heads->integer(QStringLiteral("InvNo")), 3);
    heads->last();
    EXPECT_TRUE(heads->isNull(QStringLiteral("InvTotal")));
    // NULL reads as zero money, so isNull is the way to tell a missing total from 0.00.
    EXPECT_EQ(heads->money(QStringLiteral("InvTotal")), Money());
    // An unknown field name throws instead of giving an empty value, so a misspelt name cannot
    // pass for NULL.
    EXPECT_THROW(heads->value(QStringLiteral("NoSuchField")), MostrelError);
}

TEST_F(DatasetTest, StatesAreMirroredAsText)
{
    auto heads = table(QStringLiteral("head_db"));
    DataSource source(heads.get());
    QStringList seen;
    QObject::connect(&source, &DataSource::stateTextChanged, [&](const QString &t) { seen << t; });
    // A closed dataset has no state text of its own and shows as this one, before open as well as
    // after close.
    EXPECT_EQ(source.stateText(), QStringLiteral("Other state"));
    heads->open();
    heads->edit();
    heads->setValue(QStringLiteral("ClientName"), QStringLiteral("Carol"));
    heads->post();
    heads->append();
    heads->cancel();
    heads->close();
    // One entry for each change of state: setValue adds none because the dataset is already in
    // Edit, and both post and cancel lead back to Browse.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Browse"), QStringLiteral("Edit"), QStringLiteral("Browse"),
                                 QStringLiteral("Insert"), QStringLiteral("Browse"), QStringLiteral("Other state")}));
    // Values can't be set on a closed dataset.
    EXPECT_THROW(heads->setValue(QStringLiteral("ClientName"), QStringLiteral("x")), MostrelError);
}

TEST_F(DatasetTest, InsertBindsValuesAndReadsBackKeyAndServerDefaults)
{
    auto heads = table(QStringLiteral("head_db"));
    heads->open();
    // Quotes, a backslash and a comment mark: pasted into the statement they would end the string
    // early. Bound as a value they arrive unchanged.
    const QString nasty = QStringLiteral("O'Brien \\\"; DROP TABLE x; --");
    heads->append();
    EXPECT_EQ(heads->stateText(), QStringLiteral("Insert"));
    heads->setValue(QStringLiteral("ClientName"), nasty);
    heads->setValue(QStringLiteral("InvTotal"), QVariant::fromValue(Money::fromCents(1999)));
    heads->post();
    // The key is assigned by the server, so post has to fetch it. Three rows exist, which makes
    // the new one 4.
    EXPECT_EQ(heads->integer(QStringLiteral("Nr")), 4);
    EXPECT_EQ(heads->text(QStringLiteral("Completed")), QStringLiteral("False")); // default of the column
    EXPECT_EQ(server(QStringLiteral("SELECT ClientName FROM head_db WHERE Nr = 4")).toString(), nasty);
    EXPECT_EQ(server(QStringLiteral("SELECT InvTotal FROM head_db WHERE Nr = 4")).toString(), QStringLiteral("19.99"));
    EXPECT_EQ(heads->recordCount(), 4);
}

TEST_F(DatasetTest, EditWritesOnlyTheChangedColumnsByKey)
{
    auto heads = table(QStringLiteral("head_db"));
    heads->open();
    // moveTo counts from 0, so this is the row with key 2.
    heads->moveTo(1);
    heads->edit();
    heads->setValue(QStringLiteral("InvTotal"), QStringLiteral("3.75"));
    // another workstation changes another column of the same row meanwhile
    RunSql(db, QStringLiteral("UPDATE head_db SET ClientName = 'changed elsewhere' WHERE Nr = 2"));
    // Sending the whole row would put bob back over the other workstation's name. The check on row
    // 1 shows that the update is limited to one key.
    heads->post();
    EXPECT_EQ(server(QStringLiteral("SELECT InvTotal FROM head_db WHERE Nr = 2")).toString(), QStringLiteral("3.75"));
    EXPECT_EQ(server(QStringLiteral("SELECT ClientName FROM head_db WHERE Nr = 2")).toString(), QStringLiteral("changed elsewhere"));
    EXPECT_EQ(server(QStringLiteral("SELECT InvTotal FROM head_db WHERE Nr = 1")).toString(), QStringLiteral("10.00"));
}

TEST_F(DatasetTest, RefusedPostKeepsTheRowInEditWithItsValues)
{
    auto heads = table(QStringLiteral("head_db"));
    heads->open();
    heads->edit();
    // One character more than the column holds, which the server refuses.
    heads->setValue(QStringLiteral("ClientName"), QString(31, QLatin1Char('x')));
    EXPECT_THROW(heads->post(), DatabaseError);
    // After the failure the row stays in Edit with the typed text, so it can be corrected and
    // posted again.
    EXPECT_EQ(heads->state(), Dataset::State::Edit);
    EXPECT_EQ(heads->text(QStringLiteral("ClientName")).size(), 31);
    heads->setValue(QStringLiteral("ClientName"), QStringLiteral("Dora"));
    heads->setValue(QStringLiteral("InvTotal"), QStringLiteral("100000000.00")); // too large for DECIMAL(10,2)
    EXPECT_THROW(heads->post(), DatabaseError);
    // Dora on its own would have fitted, but the amount fails the whole update, so the stored name
    // is still the old one.
    EXPECT_EQ(server(QStringLiteral("SELECT ClientName FROM head_db WHERE Nr = 1")).toString(), QStringLiteral("Cash"));
    heads->cancel();
    EXPECT_EQ(heads->text(QStringLiteral("ClientName")), QStringLiteral("Cash"));
    heads->edit();
    // These fail already in setValue, before any statement is sent: 12x is no number, and 1.5 does
    // not fit an integer field. The row has to be in Edit, hence the edit() above.
    EXPECT_THROW(heads->setValue(QStringLiteral("InvTotal"), QStringLiteral("12x")), ConversionError);
    EXPECT_THROW(heads->setValue(QStringLiteral("InvNo"), QStringLiteral("1.5")), ConversionError);
}

TEST_F(DatasetTest, LeavingARowPostsItOrDropsAnUntouchedNewRow)
{
    auto heads = table(QStringLiteral("head_db"));
    heads->open();
    heads->edit();
    heads->setValue(QStringLiteral("ClientName"), QStringLiteral("Moved"));
    heads->next(); // posts
    EXPECT_EQ(server(QStringLiteral("SELECT ClientName FROM head_db WHERE Nr = 1")).toString(), QStringLiteral("Moved"));
    heads->insert();
    // The new row counts at once, although the server does not know it yet.
    EXPECT_EQ(heads->recordCount(), 4);
    heads->first(); // nothing typed: the new row goes
    EXPECT_EQ(heads->recordCount(), 3);
    // Still three on the server: the dropped row was never written.
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM head_db")).toInt(), 3);
}

TEST_F(DatasetTest, DeleteRemovesTheRowFromTheTable)
{
    auto heads = table(QStringLiteral("head_db"));
    heads->open();
    heads->moveTo(1);
    heads->remove();
    EXPECT_EQ(heads->recordCount(), 2);
    // The row after the deleted one becomes current: row 1 held key 2 and now holds key 3.
    EXPECT_EQ(heads->integer(QStringLiteral("Nr")), 3);
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM head_db WHERE Nr = 2")).toInt(), 0);
    // Read-only bars deleting as well as editing.
    heads->setReadOnly(true);
    EXPECT_THROW(heads->edit(), MostrelError);
    EXPECT_THROW(heads->remove(), MostrelError);
}

TEST_F(DatasetTest, LocateAndSortKeepTheCurrentRow)
{
    auto heads = table(QStringLiteral("head_db"));
    heads->open();
    // Without options the case has to match, so alice does not find Alice.
    EXPECT_FALSE(heads->locate(QStringLiteral("ClientName"), QStringLiteral("alice")));
    EXPECT_TRUE(heads->locate(QStringLiteral("ClientName"), QStringLiteral("alice"), Dataset::CaseInsensitive));
    EXPECT_EQ(heads->integer(QStringLiteral("Nr")), 3);
    // With PartialKey a piece of the value will do: B finds bob.
    EXPECT_TRUE(heads->locate(QStringLiteral("ClientName"), QStringLiteral("B"), Dataset::CaseInsensitive | Dataset::PartialKey));
    EXPECT_EQ(heads->integer(QStringLiteral("Nr")), 2);
    // The text 3 is matched against an integer column.
    EXPECT_TRUE(heads->locate(QStringLiteral("InvNo"), QStringLiteral("3")));
    EXPECT_EQ(heads->integer(QStringLiteral("Nr")), 1);
    heads->sortBy(QStringLiteral("InvNo"), Qt::AscendingOrder);
    // Sorted by InvNo the keys run 2, 3, 1. The record with key 1 stays current, so its position
    // changes from 0 to 2.
    EXPECT_EQ(heads->currentRow(), 2);
    EXPECT_EQ(heads->integer(QStringLiteral("Nr")), 1);
    heads->sortBy(QStringLiteral("ClientName"), Qt::DescendingOrder);
    QStringList names;
    for (heads->first(); !heads->eof(); heads->next())
        names << heads->text(QStringLiteral("ClientName"));
    // The order ignores case: Cash, bob, Alice. Comparing character codes would put bob first,
    // since small letters come after capitals.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Cash"), QStringLiteral("bob"), QStringLiteral("Alice")}));
}

TEST_F(DatasetTest, DetailFollowsItsMasterAndNewLinesJoinIt)
{
    auto heads = table(QStringLiteral("head_db"));
    auto lines = table(QStringLiteral("line_db"), QStringLiteral("LinkId"));
    // The link works both ways: it picks the lines whose LinkId equals the key of the current
    // head, and it fills LinkId in new lines.
    lines->setMasterLink(heads.get(), QStringLiteral("LinkId"));
    lines->addCalculatedField(QStringLiteral("SellingPrice"), FieldDef::Kind::Decimal, [](const RowAccess &r) {
        // The full product is taken first and rounded to cents once, at the end.
        return QVariant::fromValue(Money::rounded(r.money(QStringLiteral("Qty")).times(r.money(QStringLiteral("Price")))).toString());
    });
    lines->addCalculatedField(QStringLiteral("DBGLineNo"), FieldDef::Kind::Integer, [](const RowAccess &r) {
        // position() counts from 1, as the second line shows 2 below. A row being inserted gets a
        // fixed 1 instead.
        return QVariant(static_cast<qlonglong>(r.isInserting() ? 1 : r.position()));
    });
    heads->open();
    lines->open();
    ASSERT_EQ(lines->recordCount(), 2);
    EXPECT_EQ(lines->text(QStringLiteral("SellingPrice")), QStringLiteral("1.01")); // 0.50 x 2.01 = 1.005
    lines->next();
    EXPECT_EQ(lines->integer(QStringLiteral("DBGLineNo")), 2);
    heads->next();
    ASSERT_EQ(lines->recordCount(), 1);
    EXPECT_EQ(lines->text(QStringLiteral("Description")), QStringLiteral("Eggs"));
    heads->next();
    // Head 3 has no lines, so the detail is open but empty, and append has to work from there.
    EXPECT_EQ(lines->recordCount(), 0);
    lines->append();
    // Already filled in by append, before anything is typed.
    EXPECT_EQ(lines->integer(QStringLiteral("LinkId")), 3);
    EXPECT_EQ(lines->integer(QStringLiteral("DBGLineNo")), 1);
    lines->setValue(QStringLiteral("Description"), QStringLiteral("Tea"));
    lines->post();
    EXPECT_EQ(server(QStringLiteral("SELECT LinkId FROM line_db WHERE Description = 'Tea'")).toInt(), 3);
}

TEST_F(DatasetTest, QueryWithBoundValuesWritesBackToItsTable)
{
    Dataset ds(QStringLiteral("InvoiceTable"));
    ds.setDatabase(conn);
    // No table is named here, and the dataset's own name is not that of a table, so the target of
    // the write has to come from the query.
    ds.setSql(QStringLiteral("SELECT * FROM head_db WHERE ClientName = ? ORDER BY Nr"), {QStringLiteral("bob")});
    ds.open();
    ASSERT_EQ(ds.recordCount(), 1);
    ds.edit();
    ds.setValue(QStringLiteral("InvNo"), 42);
    ds.post();
    EXPECT_EQ(server(QStringLiteral("SELECT InvNo FROM head_db WHERE Nr = 2")).toInt(), 42);
    ds.close();
    ds.setSql(QStringLiteral("SELECT Nr, ClientName, InvNo * 2 AS Twice FROM head_db"));
    ds.open();
    ds.locate(QStringLiteral("Nr"), 2);
    // Twice the 42 posted just before: the new query reads the stored value.
    EXPECT_EQ(ds.integer(QStringLiteral("Twice")), 84);
    ds.edit();
    ds.setValue(QStringLiteral("ClientName"), QStringLiteral("Bobby"));
    ds.post(); // the expression column is not written
    EXPECT_EQ(server(QStringLiteral("SELECT ClientName FROM head_db WHERE Nr = 2")).toString(), QStringLiteral("Bobby"));
}

TEST_F(DatasetTest, GridModelEditsThroughTheDatasetAndShowsNothingWhenSwitchedOff)
{
    auto heads = table(QStringLiteral("head_db"));
    DataSource source(heads.get());
    // Each column pairs a field name with its heading, so model column 1 is InvTotal.
    DatasetModel model(&source, {{QStringLiteral("ClientName"), QStringLiteral("Name")},
                                 {QStringLiteral("InvTotal"), QStringLiteral("Total")}});
    heads->open();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Total"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("2.50"));
    QSignalSpy refused(&model, &DatasetModel::editRefused);
    // Text that is no amount makes setData return false and sends the reason through editRefused,
    // instead of letting an exception out into the view.
    EXPECT_FALSE(model.setData(model.index(1, 1), QStringLiteral("abc")));
    EXPECT_EQ(refused.count(), 1);
    // The dataset stood on row 0, so the edit has to move it to row 1 first. The value then waits
    // in Edit until post.
    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("4.5")));
    EXPECT_EQ(heads->stateText(), QStringLiteral("Edit"));
    heads->post();
    // The entered 4.5 now shows with the column's two decimals.
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("4.50"));
    // Switching the source off empties the model and refuses edits while the dataset stays open,
    // so the rows are back without another open().
    source.setEnabled(false);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("x")));
    source.setEnabled(true);
    EXPECT_EQ(model.rowCount(), 3);
}

} // namespace
