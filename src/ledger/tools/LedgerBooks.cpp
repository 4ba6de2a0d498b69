/*
 * Creates a folder of Paradox tables with sample ledger books through pxlib. Books builds
 * everything in memory first, each Table holding its fields beside its rows; WriteTable then packs
 * row after row into fixed-size records, and WriteIndex adds one index file. CreateLedgerBooks
 * drives this: it refuses a folder that already has one of the names, and after an error removes
 * what it wrote. Files takes the table names from the same Books, so the check and the writing
 * cannot drift apart. Ids in the rows refer to rows of other tables and have to be changed
 * together.
 */
#include "ledger/tools/LedgerBooks.h"

#include "core/Errors.h"

#include "ledger/Pxlib.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <iconv.h>
#include <map>
#include <vector>

namespace {

// Field kinds of the books: the program's six and some of Ledmoor's own.
enum class T { Int, Text, Float, Bool, Date, Stamp, Short, Money, Time, Bytes };

// The order of a table's fields is also the layout of its record. length is read for Text and
// Bytes; the other kinds have a fixed size in Length.
struct Field {
    const char *name;
    T type;
    int length = 0; // texts and bytes
};

using Row = std::map<QString, QVariant>;

// A row lists just the fields it sets, by name; the rest stay zero bytes. A name in a row that is
// not among the fields is passed over without an error, so the spelling must match exactly.
struct Table {
    const char *file;
    std::vector<Field> fields;
    std::vector<Row> rows;
};

// Gives the bytes a field takes, used for the file header as well as for the offsets within a
// record; both must agree or later fields would land in the wrong place.
int Length(const Field &f)
{
    switch (f.type) {
    case T::Int: case T::Date: case T::Time: return 4;
    case T::Float: case T::Stamp: case T::Money: return 8;
    case T::Bool: return 1;
    case T::Short: return 2;
    case T::Text: case T::Bytes: return f.length;
    }
    return 0;
}

// A new kind needs its case here, in Length and in PutValue.
char PxType(T t)
{
    switch (t) {
    case T::Int: return pxfLong;
    case T::Text: return pxfAlpha;
    case T::Float: return pxfNumber;
    case T::Bool: return pxfLogical;
    case T::Date: return pxfDate;
    case T::Stamp: return pxfTimestamp;
    case T::Short: return pxfShort;
    case T::Money: return pxfCurrency;
    case T::Time: return pxfTime;
    case T::Bytes: return pxfBytes;
    }
    return 0;
}

QByteArray Windows1252(const QString &text)
{
    const QByteArray in = text.toUtf8();
    iconv_t cd = iconv_open("CP1252", "UTF-8");
    // Large enough: UTF-8 takes at least one byte for each character and code page 1252 exactly
    // one, so the result is never longer than the input.
    QByteArray out(in.size() + 8, '\0');
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == size_t(-1))
        throw FileError(QStringLiteral("The text \"%1\" cannot be stored in code page 1252.").arg(text));
    // Cuts off what iconv left unused: "é" is 2 bytes in, the buffer has 10, 9 remain, and 1 byte
    // is the result.
    out.resize(out.size() - int(dstLeft));
    return out;
}

long Days(const QDate &d)
{
    // Counts days so that 1 January of the year 1 is day 1; 1 January 2000, Julian day 2451545,
    // becomes 730120.
    return long(d.toJulianDay() - 1721425);
}

// Encodes one valid value at p, which must have Length(f) zeroed bytes: texts and bytes shorter
// than the field rely on the zeros after them.
void PutValue(pxdoc_t *doc, char *p, const Field &f, const QVariant &v)
{
    const int len = Length(f);
    switch (f.type) {
    case T::Int: PX_put_data_long(doc, p, len, v.toInt()); break;
    case T::Short: PX_put_data_short(doc, p, len, short(v.toInt())); break;
    case T::Float: case T::Money: PX_put_data_double(doc, p, len, v.toDouble()); break;
    case T::Bool: PX_put_data_byte(doc, p, len, v.toBool() ? 1 : 0); break;
    case T::Date: PX_put_data_long(doc, p, len, int(Days(v.toDate()))); break;
    case T::Time: PX_put_data_long(doc, p, len, v.toTime().msecsSinceStartOfDay()); break;
    case T::Stamp: {
        const QDateTime dt = v.toDateTime();
        // Milliseconds counted from day 0, as a double because they exceed 32 bits: 08:30 adds
        // 30600000 to the day number times 86400000.
        PX_put_data_double(doc, p, len, double(Days(dt.date())) * 86400000.0 + dt.time().msecsSinceStartOfDay());
        break;
    }
    case T::Text: {
        QByteArray b = Windows1252(v.toString());
        // Measured after the conversion, in stored bytes. A text that fills the field exactly has
        // no terminator; a longer one is refused, not cut.
        if (b.size() > len)
            throw FileError(QStringLiteral("The text \"%1\" is longer than the field %2.").arg(v.toString(), QLatin1String(f.name)));
        std::memcpy(p, b.constData(), size_t(b.size()));
        break;
    }
    case T::Bytes: {
        // Unlike texts, bytes beyond the field's length are cut off without an error.
        const QByteArray b = v.toByteArray().left(len);
        std::memcpy(p, b.constData(), size_t(b.size()));
        break;
    }
    }
}

void WriteTable(const QString &folder, const Table &t)
{
    const QString path = QDir(folder).filePath(QLatin1String(t.file));
    pxdoc_t *doc = PX_new();
    const int n = int(t.fields.size());
    // Taken from the document's own allocator, because the document keeps the array after
    // PX_create_file and frees it itself.
    auto *fields = static_cast<pxfield_t *>(doc->malloc(doc, size_t(n) * sizeof(pxfield_t), "fields"));
    int recordSize = 0;
    for (int i = 0; i < n; ++i) {
        const Field &f = t.fields[size_t(i)];
        fields[i].px_fname = PX_strdup(doc, f.name);
        fields[i].px_ftype = PxType(f.type);
        fields[i].px_flen = Length(f);
        fields[i].px_fdc = 0;
        // For Tax.DB this gives 4 + 5 + 8 = 17 bytes, with the fields at offsets 0, 4 and 9.
        recordSize += Length(f);
    }
    if (PX_create_file(doc, fields, n, QFile::encodeName(path).constData(), pxfFileTypNonIndexDB) < 0) {
        PX_delete(doc);
        throw FileError(QStringLiteral("Cannot create \"%1\".").arg(path));
    }
    PX_set_tablename(doc, t.file);
    std::vector<char> record(static_cast<size_t>(recordSize));
    for (const Row &row : t.rows) {
        // One buffer serves all rows; without the clearing, a field that a row leaves out would
        // repeat the value of the row before.
        std::fill(record.begin(), record.end(), '\0');
        int offset = 0;
        for (const Field &f : t.fields) {
            const auto it = row.find(QLatin1String(f.name));
            if (it != row.end() && it->second.isValid())
                PutValue(doc, record.data() + offset, f, it->second);
            // Moves on for a skipped field too, which keeps the later ones in place.
            offset += Length(f);
        }
        if (PX_put_record(doc, record.data()) < 0) {
            PX_close(doc);
            PX_delete(doc);
            throw FileError(QStringLiteral("Cannot write a record into \"%1\".").arg(path));
        }
    }
    PX_close(doc);
    PX_delete(doc);
}

// A non-maintained secondary index: its header carries the index name and its
// key fields. Nothing keeps it up to date; the table engine orders by its keys.
void WriteIndex(const QString &folder, const char *file, const char *indexName, const Field &key)
{
    // The index is made like a table whose single field is the key, and no record is put into it.
    const QString path = QDir(folder).filePath(QLatin1String(file));
    pxdoc_t *doc = PX_new();
    auto *fields = static_cast<pxfield_t *>(doc->malloc(doc, sizeof(pxfield_t), "fields"));
    fields[0].px_fname = PX_strdup(doc, key.name);
    fields[0].px_ftype = PxType(key.type);
    fields[0].px_flen = Length(key);
    fields[0].px_fdc = 0;
    if (PX_create_file(doc, fields, 1, QFile::encodeName(path).constData(), pxfFileTypNonIncSecIndexG) < 0) {
        PX_delete(doc);
        throw FileError(QStringLiteral("Cannot create \"%1\".").arg(path));
    }
    PX_set_tablename(doc, indexName);
    PX_close(doc);
    PX_delete(doc);
}

// The tables are pushed in the order in which they are later written. The year moves the dates;
// size adds debtor accounts and sets the number of periods; the set of tables stays the same.
std::vector<Table> Books(int year, const LedgerBooks::Size &size)
{
    const QDateTime stamp(QDate(year, 1, 1), QTime(8, 30, 0));
    std::vector<Table> tables;

    Table stock{"Stock.DB",
                {{"WStockID", T::Int}, {"SStockCode", T::Text, 15}, {"SBarCodeNumber", T::Text, 25},
                 {"SDescription", T::Text, 35}, {"SUnitDesc", T::Text, 10}, {"SExtraDesc", T::Text, 255},
                 {"WReportingGroup1ID", T::Int}, {"WReportingGroup2ID", T::Int}, {"WCostAccountID", T::Int},
                 {"WInputTaxID", T::Int}, {"WOutputTaxID", T::Int}, {"WSalesAccountID", T::Int},
                 {"WStockAccountID", T::Int}, {"WSupplierID", T::Int}, {"FQtyOnHand", T::Float},
                 {"FOpeningQty", T::Float}, {"FInvQtyOnHand", T::Float}, {"FReorderQty", T::Float},
                 {"FSellingPrice1", T::Float}, {"FSellingPrice2", T::Float}, {"FSellingPrice3", T::Float},
                 {"FLastCost", T::Money}, {"FUnitAveCost", T::Float}, {"FUnitCost", T::Float},
                 {"WUnitID", T::Int}, {"WStockTypeID", T::Int}, {"BInactive", T::Bool}},
                {}};
    struct Item {
        int id;
        const char *code, *barcode, *description;
        double qty, price1, price2, cost;
    };
    // Prices are without VAT: the stock sync makes 114.00 of the first item's 100.00 and reads
    // K200 as its model number. The third item has a quantity of zero.
    const Item items[] = {{1, "KET200", "6001234500017", "Kettle (K200)", 12, 100.0, 95.0, 60.0},
                          {2, "TOA100", "6001234500024", "Toaster", 5, 250.0, 240.0, 150.0},
                          {3, "IRN050", "6001234500031", "Steam Iron", 0, 180.0, 175.0, 110.0}};
    // The ids point into other tables: 7 and 8 are the rows of Tax.DB, 13 is a row of creditor.DB.
    // The three quantities on hand, opening and invoiced start equal, and so do the three costs.
    for (const Item &i : items)
        stock.rows.push_back({{"WStockID", i.id}, {"SStockCode", i.code}, {"SBarCodeNumber", i.barcode},
                              {"SDescription", i.description}, {"SUnitDesc", "each"}, {"SExtraDesc", "Ledmoor item"},
                              {"WReportingGroup1ID", 0}, {"WReportingGroup2ID", 0}, {"WCostAccountID", 2},
                              {"WInputTaxID", 8}, {"WOutputTaxID", 7}, {"WSalesAccountID", 1},
                              {"WStockAccountID", 3}, {"WSupplierID", 13}, {"FQtyOnHand", i.qty},
                              {"FOpeningQty", i.qty}, {"FInvQtyOnHand", i.qty}, {"FReorderQty", 2.0},
                              {"FSellingPrice1", i.price1}, {"FSellingPrice2", i.price2}, {"FSellingPrice3", 0.0},
                              {"FLastCost", i.cost}, {"FUnitAveCost", i.cost}, {"FUnitCost", i.cost},
                              {"WUnitID", 0}, {"WStockTypeID", 0}, {"BInactive", false}});
    tables.push_back(stock);

    Table account{"Account.DB",
                  {{"WAccountID", T::Int}, {"SAccountCode", T::Text, 6}, {"SNotes", T::Text, 40},
                   {"SMainAccountCode", T::Text, 3}, {"SSubAccountCode", T::Text, 3}, {"SDescription", T::Text, 35},
                   {"FCreditLimit", T::Money}, {"WAccountTypeID", T::Int}, {"WCategory", T::Short},
                   {"WReportingGroup1ID", T::Int}, {"WReportingGroup2ID", T::Int}, {"TLastEdit", T::Time},
                   {"BBlocked", T::Bool}, {"XCheck", T::Bytes, 8}, {"DSysDate", T::Stamp}},
                  {}};
    // Splits the six-character code into halves: "D00042" gives "D00" and "042". Several values
    // are derived from the id and so differ between rows: id 75 gets a credit limit of 5075 and
    // second 15, the remainder keeping the time valid. XCheck is seven fixed bytes and the low
    // byte of the id, which together fill the field's eight.
    const auto addAccount = [&](int id, const QString &code, const QString &description, int type) {
        account.rows.push_back({{"WAccountID", id}, {"SAccountCode", code}, {"SNotes", "Ledmoor's own note"},
                                {"SMainAccountCode", code.left(3)}, {"SSubAccountCode", code.mid(3, 3)},
                                {"SDescription", description}, {"FCreditLimit", 5000.0 + id},
                                {"WAccountTypeID", type}, {"WCategory", 100 + type},
                                {"WReportingGroup1ID", 0}, {"WReportingGroup2ID", 0}, {"TLastEdit", QTime(17, 5, id % 60)},
                                {"BBlocked", false}, {"XCheck", QByteArray("\x01\xfe\x02\xfd\x03\xfc\x04", 7) + char(id)},
                                {"DSysDate", stamp}});
    };
    for (const LedgerBooks::Account &a : LedgerBooks::Accounts)
        addAccount(a.id, QLatin1String(a.code), QLatin1String(a.description), a.type);
    // size.accounts is the total with the fixed accounts, so a size three above AccountCount adds
    // three debtors and one at or below it adds none. The ids go on from NextAccountId. The code
    // has room for five digits: an id of 100000 would give seven characters, which PutValue
    // refuses.
    for (int id = LedgerBooks::NextAccountId; id < LedgerBooks::NextAccountId + size.accounts - LedgerBooks::AccountCount; ++id)
        addAccount(id, QStringLiteral("D%1").arg(id, 5, 10, QLatin1Char('0')), QStringLiteral("Debtor %1").arg(id), 1);
    tables.push_back(account);

    const std::vector<Field> partyFields{{"WAccountID", T::Int}, {"SContact", T::Text, 30}, {"SPostal1", T::Text, 30},
                                         {"SPostal2", T::Text, 30}, {"SPostal3", T::Text, 30}, {"SPostalCode", T::Text, 8},
                                         {"STelephone1", T::Text, 20}, {"STelephone2", T::Text, 20},
                                         {"SEmail", T::Text, 50}, {"FCreditLimit", T::Money},
                                         {"SReference", T::Text, 15}, {"WTerms", T::Short}};
    Table debtor{"Debtor.DB", partyFields, {}};
    debtor.rows.push_back({{"WAccountID", 9}, {"SContact", "Till"}, {"STelephone1", "021 555 0100"}, {"WTerms", 0}});
    debtor.rows.push_back({{"WAccountID", 10}, {"SContact", "Anne Abbey"}, {"SPostal1", "12 Quarry Road"},
                           {"SPostal2", "Northfield"}, {"SPostal3", "Cape Town"}, {"SPostalCode", "7441"},
                           {"STelephone1", "021 555 0110"}, {"STelephone2", "082 555 0111"},
                           {"SEmail", "accounts@abbey.example"}, {"FCreditLimit", 20000.0},
                           {"SReference", "4110123456"}, {"WTerms", 30}});
    debtor.rows.push_back({{"WAccountID", 12}, {"SContact", "Lay-buys"}, {"SPostal1", "The Shop"}, {"WTerms", 0}});
    tables.push_back(debtor);

    Table creditor{"creditor.DB", partyFields, {}};
    creditor.rows.push_back({{"WAccountID", 13}, {"SContact", "Carl"}, {"SPostal1", "4 Timber Lane"},
                             {"SPostal2", "Industria"}, {"SPostal3", "Johannesburg"}, {"SPostalCode", "2093"},
                             {"STelephone1", "011 555 0130"}, {"STelephone2", "083 555 0131"},
                             {"SEmail", "orders@cabinet.example"}, {"FCreditLimit", 50000.0},
                             {"SReference", "4220654321"}, {"WTerms", 60}});
    creditor.rows.push_back({{"WAccountID", 15}, {"SContact", "Deposits"}, {"WTerms", 0}});
    tables.push_back(creditor);

    // Starts without rows: the file gets its header and fields and no records, as do DocLine.DB,
    // message.DB, BatCon.DB and TransAct.DB.
    tables.push_back({"DocHead.DB",
                      {{"WDocID", T::Int}, {"SDocNo", T::Text, 15}, {"WTypeID", T::Int}, {"DDate", T::Date},
                       {"DAllocatedDate", T::Date}, {"WAccountID", T::Int}, {"WPaymentTypeID", T::Int},
                       {"WPostal1ID", T::Int}, {"WPostal2ID", T::Int}, {"WPostal3ID", T::Int},
                       {"WPostalCodeID", T::Int}, {"WMessage1ID", T::Int}, {"WMessage2ID", T::Int},
                       {"WMessage3ID", T::Int}, {"WDelAddress1ID", T::Int}, {"WDelAddress2ID", T::Int},
                       {"WDelAddress3ID", T::Int}, {"WDelCodeID", T::Int}, {"WSalesmanID", T::Int},
                       {"SReference", T::Text, 15}, {"SOrderNo", T::Text, 15}, {"BPrinted", T::Bool},
                       {"BPosted", T::Bool}, {"BRepeating", T::Bool}, {"WCurrencyID", T::Int},
                       {"WSourceTypeID", T::Int}, {"FDocAmount", T::Float}, {"FTaxAmount", T::Float},
                       {"WPrintCount", T::Short}, {"DSysDate", T::Stamp}, {"WUserID", T::Int}},
                      {}});
    tables.push_back({"DocLine.DB",
                      {{"WDocLineID", T::Int}, {"WDocID", T::Int}, {"WStockID", T::Int}, {"WLineTypeID", T::Int},
                       {"WDescriptionID", T::Int}, {"SUnit", T::Text, 5}, {"FQtyOrdered", T::Float},
                       {"FQtyShipped", T::Float}, {"FSellingPrice", T::Float}, {"FItemDiscount", T::Float},
                       {"FExclusiveAmt", T::Float}, {"FInclusiveAmt", T::Float}, {"FTaxAmount", T::Float},
                       {"FCostPrice", T::Float}, {"WTaxID", T::Int}},
                      {}});
    tables.push_back({"message.DB", {{"WMessageID", T::Int}, {"SDescription", T::Text, 35}, {"BUsed", T::Bool}}, {}});

    Table user{"User.db", {{"WUserID", T::Int}, {"SUserName", T::Text, 20}, {"SPassword", T::Text, 20}, {"WLevel", T::Short}}, {}};
    const char *users[] = {"admin", "mary", "john"};
    for (int i = 0; i < 3; ++i)
        user.rows.push_back({{"WUserID", i + 1}, {"SUserName", users[i]}, {"SPassword", "x"}, {"WLevel", 9 - i}});
    tables.push_back(user);

    Table groups{"Groups.db", {{"WGroupID", T::Int}, {"SDescription", T::Text, 30}, {"FCommission", T::Float}}, {}};
    const char *groupNames[] = {"Sales Floor", "admin", "mary"};
    // Ids run 3, 2, 1, against the order of the records, and a name has another id here than in
    // User.db: admin is user 1 but group 2, mary user 2 but group 1. Rows of the two tables
    // therefore match by name, not by id.
    for (int i = 0; i < 3; ++i)
        groups.rows.push_back({{"WGroupID", 3 - i}, {"SDescription", groupNames[i]}, {"FCommission", 2.5}});
    tables.push_back(groups);

    Table totals{"Totals.DB", {{"WAccountID", T::Int}, {"WPeriodID", T::Int}, {"BActual", T::Bool}, {"FAmount", T::Float}, {"FForexAmount", T::Float}}, {}};
    // Each fixed account gets 41 rows whatever size.periods says: 27 actual ones for periods 0 to
    // 26, and 14 others for period 0 and for 14 to 26. Periods 1 to 13 have no row with BActual
    // false.
    for (const LedgerBooks::Account &a : LedgerBooks::Accounts) {
        for (int p = 0; p <= 26; ++p)
            totals.rows.push_back({{"WAccountID", a.id}, {"WPeriodID", p}, {"BActual", true}, {"FAmount", 0.0}, {"FForexAmount", 1.0}});
        totals.rows.push_back({{"WAccountID", a.id}, {"WPeriodID", 0}, {"BActual", false}, {"FAmount", 0.0}, {"FForexAmount", 1.0}});
        for (int p = 14; p <= 26; ++p)
            totals.rows.push_back({{"WAccountID", a.id}, {"WPeriodID", p}, {"BActual", false}, {"FAmount", 0.0}, {"FForexAmount", 1.0}});
    }
    // A generated account gets actual rows only, one more than there are periods because of period
    // 0: 12 periods make 13 rows. The bounds must match the loop that creates the accounts.
    for (int id = LedgerBooks::NextAccountId; id < LedgerBooks::NextAccountId + size.accounts - LedgerBooks::AccountCount; ++id)
        for (int p = 0; p <= size.periods; ++p)
            totals.rows.push_back({{"WAccountID", id}, {"WPeriodID", p}, {"BActual", true}, {"FAmount", 0.0}, {"FForexAmount", 1.0}});
    tables.push_back(totals);

    Table tax{"Tax.DB", {{"WAccountID", T::Int}, {"SCode", T::Text, 5}, {"FRate", T::Float}}, {}};
    tax.rows.push_back({{"WAccountID", 7}, {"SCode", "OUT"}, {"FRate", 14.0}});
    tax.rows.push_back({{"WAccountID", 8}, {"SCode", "IN"}, {"FRate", 14.0}});
    tables.push_back(tax);

    // The single row holds the next free ids, which must lie above those used in the other tables.
    // For accounts the generated debtors are added to NextAccountId; max keeps a size below
    // AccountCount from lowering the number into ids already taken.
    tables.push_back({"Global.DB",
                      {{"SCompany", T::Text, 40}, {"WNewAccountID", T::Int}, {"WNewDocID", T::Int},
                       {"WNewJournalID", T::Int}, {"WNewMessageID", T::Int}, {"WNewStockID", T::Int},
                       {"WNewTransactionID", T::Int}, {"WNewBatchID", T::Int}, {"DYearStart", T::Date}},
                      {{{"SCompany", "Ledmoor Demo Books"},
                        {"WNewAccountID", LedgerBooks::NextAccountId + std::max(0, size.accounts - LedgerBooks::AccountCount)},
                        {"WNewDocID", LedgerBooks::NextDocId}, {"WNewJournalID", 501},
                        {"WNewMessageID", LedgerBooks::NextMessageId}, {"WNewStockID", LedgerBooks::NextStockId},
                        {"WNewTransactionID", LedgerBooks::NextTransactionId}, {"WNewBatchID", LedgerBooks::NextBatchId},
                        {"DYearStart", QDate(year, 1, 1)}}}});

    Table periods{"Periods.DB", {{"WPeriodID", T::Int}, {"DStartDate", T::Date}, {"DEndDate", T::Date}, {"BClosed", T::Bool}, {"SName", T::Text, 20}}, {}};
    for (int m = 1; m <= size.periods; ++m) {
        // Counted from January of the year, so period 13 is January of the next one. The end is
        // the day before the following month starts, which handles short months and leap years:
        // for February 2000 it is 29 February.
        const QDate start = QDate(year, 1, 1).addMonths(m - 1);
        periods.rows.push_back({{"WPeriodID", m}, {"DStartDate", start}, {"DEndDate", start.addMonths(1).addDays(-1)},
                                {"BClosed", false}, {"SName", start.toString(QStringLiteral("MMMM yyyy"))}});
    }
    tables.push_back(periods);

    tables.push_back({"BatCon.DB",
                      {{"WBatchID", T::Int}, {"WUserID", T::Int}, {"WBatchTypeID", T::Int}, {"WLineCount", T::Int},
                       {"WDocID", T::Int}, {"WInitBatID", T::Int}, {"SBatchNumber", T::Text, 8}, {"BPosted", T::Bool},
                       {"BImported", T::Bool}, {"BDocSource", T::Bool}, {"SFilename", T::Text, 16},
                       {"DSysDate", T::Stamp}, {"SAlias", T::Text, 15}, {"SUniqueID", T::Text, 8},
                       {"SNotes", T::Text, 20}},
                      {}});

    Table batTypes{"BatTypes.DB", {{"WBatchTypeID", T::Int}, {"SDescription", T::Text, 16}, {"WNextNumber", T::Int}}, {}};
    const char *types[] = {"Cash Book", "Sales Journal", "Receipts", "Payments"};
    // BatchTypeCount must not exceed the four names above; a further type needs its name added
    // there.
    for (int i = 0; i < LedgerBooks::BatchTypeCount; ++i)
        batTypes.rows.push_back({{"WBatchTypeID", i + 1}, {"SDescription", types[i]}, {"WNextNumber", 1}});
    tables.push_back(batTypes);

    tables.push_back({"TransAct.DB",
                      {{"WTransactionID", T::Int}, {"WBatchID", T::Int}, {"WBatchTypeID", T::Int}, {"WLineID", T::Int},
                       {"WAccountID", T::Int}, {"WPeriodID", T::Int}, {"DDate", T::Date}, {"SReference", T::Text, 15},
                       {"FAmount", T::Float}, {"FOutstandingAmount", T::Float}, {"WBalancingAccountID", T::Int},
                       {"WDescriptionID", T::Int}, {"WUserID", T::Int}, {"BCarriedForward", T::Bool},
                       {"BLinksUsed", T::Bool}, {"BMultipleItems", T::Bool}, {"FTaxAmount", T::Float},
                       {"BReconciled", T::Bool}, {"WCurrencyID", T::Int}, {"FForexAmount", T::Float},
                       {"SNarration", T::Text, 30}, {"WJournalID", T::Int}},
                      {}});
    return tables;
}

} // namespace

QStringList LedgerBooks::Files()
{
    QStringList out;
    // The names depend on neither year nor size, so any values will do.
    for (const Table &t : Books(2000, {}))
        out << QLatin1String(t.file);
    out << QStringLiteral("Account.XG0");
    return out;
}

void CreateLedgerBooks(const QString &folder, int year, const LedgerBooks::Size &size)
{
    QDir dir(folder);
    // An existing folder is accepted, even with other files in it; a missing one is created with
    // its parents.
    if (!dir.exists() && !QDir().mkpath(folder))
        throw FileError(QStringLiteral("Cannot create the folder \"%1\".").arg(folder));
    const QStringList present = dir.entryList(QDir::Files | QDir::Hidden);
    // The whole folder is checked before the first write. Case is ignored, so an existing
    // "stock.db" blocks "Stock.DB" even where the file system would keep both; the message names
    // the file as it is found.
    for (const QString &f : LedgerBooks::Files())
        for (const QString &p : present)
            if (p.compare(f, Qt::CaseInsensitive) == 0)
                throw FileError(QStringLiteral("\"%1\" already holds the table \"%2\"; nothing was written.").arg(folder, p));
    QStringList written;
    try {
        for (const Table &t : Books(year, size)) {
            // Noted before the write, so that a half-written file is removed as well.
            written << QLatin1String(t.file);
            WriteTable(folder, t);
        }
        written << QStringLiteral("Account.XG0");
        // The key must have the type and length of SAccountCode in Account.DB.
        WriteIndex(folder, "Account.XG0", "Ind_AccountCode", {"SAccountCode", T::Text, 6});
    } catch (...) {
        // A file that cannot be removed is skipped without an error, and the first error goes on
        // to the caller. A folder created above stays.
        for (const QString &f : std::as_const(written))
            QFile::remove(dir.filePath(f)); // only files this run created
        throw;
    }
}
