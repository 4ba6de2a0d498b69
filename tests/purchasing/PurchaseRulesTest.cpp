// The purchasing rules that need no database: modes and their controls, status
// captions, posting references, which states take lines, deleting by rights,
// numbers in spreadsheet cells and CSV files.
#include "core/Errors.h"
#include "core/CsvReader.h"
#include "purchasing/PurchaseClosing.h"
#include "purchasing/PurchaseDocuments.h"
#include "purchasing/PurchaseImport.h"
#include "purchasing/PurchaseModes.h"
#include "purchasing/print/PurchasePrint.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Maps the tag and the branch flag to a mode, then feeds that mode to the list functions. At a
// branch the empty tag and "orders" both end in requisitions, while "GRN" keeps a mode of its own.
// Each state from PurchaseListStates must also stand in quotes in PurchaseListSql, so a state
// added to one and not to the other fails here.
TEST(PurchaseRules, TagsGiveTheirModesAtTheHeadOfficeAndAtABranch)
{
    struct Case {
        const char *tag;
        bool branch;
        PurchaseMode mode;
        QStringList listed;
    };
    const QList<Case> cases{
        {"", false, PurchaseMode::PurchaseInvoices, {"PurcO", "PurcC"}},
        {"orders", false, PurchaseMode::Orders, {"OrdrO", "OrdrC"}},
        {"hqrecq", false, PurchaseMode::Requisitions, {"RecqO", "RecqC", "RecqR"}},
        {"", true, PurchaseMode::Requisitions, {"RecqO", "RecqC", "RecqR"}},
        {"orders", true, PurchaseMode::Requisitions, {"RecqO", "RecqC", "RecqR"}},
        {"GRN", true, PurchaseMode::GoodsReceived, {"GRNO", "GRNC"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + (c.branch ? " at a branch" : " at the head office"));
        const PurchaseMode m = PurchaseModeFor(QString::fromLatin1(c.tag), c.branch);
        EXPECT_EQ(m, c.mode);
        EXPECT_EQ(PurchaseListStates(m), c.listed);
        for (const QString &s : c.listed)
            EXPECT_TRUE(PurchaseListSql(m).contains(QLatin1Char('\'') + s + QLatin1Char('\'')));
    }
}

TEST(PurchaseRules, StatusCaptionsByPlaceAndState)
{
    struct Case {
        bool branch;
        const char *state;
        // Tells a closed requisition that was sent from one that was not. NULL and 0 both read as
        // not sent, and a value such as 20240301 reads as sent. The cases with other states leave
        // it NULL.
        QVariant sync;
        const char *caption;
    };
    const QList<Case> cases{
        {true, "RecqO", QVariant(), "Stock Requisition Status (Open Requisition order)"},
        {true, "RecqC", QVariant(), "Stock Requisition Status (Closed Requisition order not send to hq.)"},
        {true, "RecqC", 0, "Stock Requisition Status (Closed Requisition order not send to hq.)"},
        {true, "RecqC", 20240301, "Stock Requisition Status (Closed Requisition order was send to hq.)"},
        {true, "RecqR", QVariant(), "Stock Requisition Status (HQ Accepted Requisition)"},
        {false, "PurcO", QVariant(), "Purchase Inv Status (Purchase inv Open)"},
        {false, "PurcC", QVariant(), "Purchase Inv Status (Purchase inv Closed)"},
        {false, "RecqC", QVariant(), "Stock Requisition Status (Purchase Inv not Created)"},
        {false, "OrdrO", QVariant(), "Stock Requisition Status (Purchase Inv Created)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PurchaseStatusCaption(c.branch, QString::fromLatin1(c.state), c.sync), QString::fromLatin1(c.caption))
            << c.state;
}

// The reference is "P", the branch number and the invoice number with no padding or separator. In
// P017 the 0 is therefore the branch and 17 the number, and branch 3 with number 5 gives P35.
TEST(PurchaseRules, PostingReferenceJoinsBranchAndNumber)
{
    EXPECT_EQ(PurchasePostingReference(0, 17), QStringLiteral("P017"));
    EXPECT_EQ(PurchasePostingReference(3, 5), QStringLiteral("P35"));
}

TEST(PurchaseRules, WhichStatesTakeLinesAndWhoMayDelete)
{
    // OrdrC still takes lines although PurcC and RecqC do not, so "closed" in a state's name does
    // not settle the matter. The empty state, that of no document, takes none.
    for (const char *s : {"PurcO", "RecqO", "OrdrO", "OrdrC", "GRNO"})
        EXPECT_TRUE(DocumentTakesLines(QString::fromLatin1(s))) << s;
    for (const char *s : {"PurcC", "RecqR", "RecqC", ""})
        EXPECT_FALSE(DocumentTakesLines(QString::fromLatin1(s))) << s;
    EXPECT_TRUE(DocumentLinesReadOnly(QStringLiteral("GRNC")));
    EXPECT_FALSE(DocumentLinesReadOnly(QStringLiteral("GRNO")));

    // MayDeletePurchase gives a result that tests as true when deleting is allowed and otherwise
    // carries the text to show. Level 4 may delete an open purchase invoice but neither a closed
    // one nor an order; level 5 may delete the closed one too.
    const QString refused = QStringLiteral("You don't have permission to go in here!");
    EXPECT_TRUE(MayDeletePurchase(4, QStringLiteral("PurcO")));
    EXPECT_EQ(MayDeletePurchase(4, QStringLiteral("PurcC")).refusal(), refused);
    EXPECT_EQ(MayDeletePurchase(4, QStringLiteral("OrdrO")).refusal(), refused);
    EXPECT_TRUE(MayDeletePurchase(5, QStringLiteral("PurcC")));
    EXPECT_EQ(DeletePurchaseQuestion(QStringLiteral("PurcO")),
              QStringLiteral("Are you sure you want to Delete the Selected Purchase Invoice?"));
    EXPECT_EQ(DeletePurchaseQuestion(QStringLiteral("PurcC")),
              QStringLiteral("Are you sure you want to Delete the Selected Purchase Invoice? "
                             "It is closed: its stock quantities stay raised."));
}

TEST(PurchaseRules, WhatFollowsAClose)
{
    // One result is changed step by step, so each expectation rests on the assignments above it
    // and the order of these lines matters.
    PurchaseCloseResult r;
    r.state = QStringLiteral("PurcC");
    EXPECT_EQ(AfterClose(r, true), AfterPurchaseClose::OfferPosting);
    EXPECT_EQ(AfterClose(r, false), AfterPurchaseClose::Nothing); // no ledger folder: never offered
    // A reference in shiftSet marks the invoice as posted and outweighs the ledger flag. The state
    // outweighs both: with RecqC the answer is Nothing, whether shiftSet is filled or empty.
    r.shiftSet = QStringLiteral("P017");
    EXPECT_EQ(AfterClose(r, true), AfterPurchaseClose::AlreadyPosted);
    EXPECT_EQ(AfterClose(r, false), AfterPurchaseClose::AlreadyPosted);
    r.state = QStringLiteral("RecqC");
    EXPECT_EQ(AfterClose(r, true), AfterPurchaseClose::Nothing);
    r.shiftSet.clear();
    EXPECT_EQ(AfterClose(r, true), AfterPurchaseClose::Nothing);

    r.state = QStringLiteral("PurcC");
    r.branchNo = 3;
    r.invNo = 5;
    r.invDate = 20240315;
    // The request takes its number from the argument and the rest from the close result: branch 3
    // and invoice 5 give P35, and the date code 20240315 splits into 2024, 03 and 15.
    const PurchasePostingRequest p = PostingRequestOf(42, r);
    EXPECT_EQ(p.documentNr, 42);
    EXPECT_EQ(p.reference, QStringLiteral("P35"));
    EXPECT_EQ(p.date, QDate(2024, 3, 15));
}

TEST(PurchaseRules, TotalsShowExclusiveAndInclusive)
{
    // The amount is given in ten-thousandths, so 270000 is 27.00. The inclusive text adds 14 %:
    // 27.00 x 1.14 = 30.78. What is stored is the exclusive amount, 2700 cents.
    const PurchaseTotal t = PurchaseTotal::fromTenThousandths(270000);
    EXPECT_EQ(t.exclText(), QStringLiteral("R 27.00"));
    EXPECT_EQ(t.inclText(), QStringLiteral("R 30.78"));
    EXPECT_EQ(t.stored(), Money::fromCents(2700));
    // Four places kept, cents only when stored: 3.3363 stores as 3.34.
    EXPECT_EQ(PurchaseTotal::fromTenThousandths(33363).stored(), Money::fromCents(334));
}

TEST(PurchaseRules, NumbersInCells)
{
    struct Case {
        const char *text;
        // The expected amount in cents; nullopt means that the text must be refused, not read as
        // zero.
        std::optional<qint64> cents;
    };
    // Blank cells count as 0, and a third decimal rounds half away from zero: 12.345 gives 1235,
    // 12.344 gives 1234 and -0.005 gives -1. Thousands separators, exponents, currency letters, a
    // decimal comma and a sign or point without digits are refused. So is a number with 16 digits
    // before the point, while 15 digits with two decimals still pass.
    const QList<Case> cases{
        {"", 0},          {"  ", 0},           {"12", 1200},      {"12.5", 1250},   {" 12.50 ", 1250},
        {"-3.2", -320},   {"+4", 400},         {".5", 50},        {"7.", 700},      {"12.345", 1235},
        {"12.344", 1234}, {"-0.005", -1},      {"0.00001", 0},    {"12abc", std::nullopt},
        {"1,234.50", std::nullopt},            {"1 234", std::nullopt},           {"1e5", std::nullopt},
        {"R12", std::nullopt},                 {".", std::nullopt},               {"--1", std::nullopt},
        {"12,5", std::nullopt},                {"-", std::nullopt},               {"\xD9\xA1\xD9\xA2", std::nullopt},
        {"999999999999999.99", 99999999999999999}, {"1234567890123456", std::nullopt},
    };
    for (const Case &c : cases) {
        // Read as UTF-8 because one of the texts is written as bytes outside ASCII.
        const std::optional<Money> m = ParseSheetNumber(QString::fromUtf8(c.text));
        if (c.cents)
            EXPECT_EQ(m, Money::fromCents(*c.cents)) << c.text;
        else
            EXPECT_EQ(m, std::nullopt) << c.text;
    }
}

TEST(PurchaseRules, CsvFieldsQuotedWithCommasQuotesAndLineBreaks)
{
    const SheetTable t = ParseCsv(QStringLiteral(
        "Description,Qty,ExtraDescr\r\n"
        "\"Hammer, claw\",3,\"16 oz \"\"Estwing\"\"\"\r\n"
        "\r\n"
        "Plain,1\n"
        "\"Two\r\nlines\",2,\"x\"\r"
        "Last,4,\"O'Brien; DROP TABLE stock_db; --\""));
    EXPECT_EQ(t.columns, (QStringList{"Description", "Qty", "ExtraDescr"}));
    // Stops the test on a wrong count, since the checks below ask for rows 0 to 3.
    ASSERT_EQ(t.rowCount(), 4);
    EXPECT_EQ(t.row(0), (QStringList{"Hammer, claw", "3", "16 oz \"Estwing\""}));
    EXPECT_EQ(t.row(1), (QStringList{"Plain", "1"})); // a short row stays short, for the import to refuse
    EXPECT_EQ(t.row(2), (QStringList{"Two\r\nlines", "2", "x"}));
    EXPECT_EQ(t.row(3), (QStringList{"Last", "4", "O'Brien; DROP TABLE stock_db; --"}));
    // Each row by the line it begins on, blank lines and line breaks in quotes counted.
    EXPECT_EQ((QList<int>{t.rowNumber(0), t.rowNumber(1), t.rowNumber(2), t.rowNumber(3)}), (QList<int>{2, 4, 5, 7}));
    // A quote still open at the end of the text is an error, whereas an empty text is just a table
    // without columns.
    EXPECT_THROW(ParseCsv(QStringLiteral("Description\n\"never closed\nmore")), FileError);
    EXPECT_TRUE(ParseCsv(QString()).columns.isEmpty());
}

TEST(PurchaseRules, PrintKindsAndTheirWords)
{
    EXPECT_EQ(PurchasePrintKindFor(QString(), false), PurchasePrintKind::PurchaseInvoice);
    EXPECT_EQ(PurchasePrintKindFor(QStringLiteral("orders"), false), PurchasePrintKind::Order);
    EXPECT_EQ(PurchasePrintKindFor(QStringLiteral("hqrecq"), false), PurchasePrintKind::Request);
    EXPECT_EQ(PurchasePrintKindFor(QString(), true), PurchasePrintKind::Request);
    const A4Labels r = PurchaseLabels(PurchasePrintKind::Request);
    // The total labels end in a space, since the amount is printed straight after them; the other
    // labels have none. Comparing whole lists shows title, labels and total of one kind in a
    // single failure.
    EXPECT_EQ(QStringList({r.title, r.by, r.date, r.number, PurchaseTotalLabel(PurchasePrintKind::Request)}),
              (QStringList{"REQUISITION", "Request By:", "Request Date:", "Request No:", "Request Total: "}));
    const A4Labels o = PurchaseLabels(PurchasePrintKind::Order);
    EXPECT_EQ(QStringList({o.title, o.by, o.date, o.number, PurchaseTotalLabel(PurchasePrintKind::Order)}),
              (QStringList{"ORDER", "Order By:", "Order Date:", "Order No:", "Order Total: "}));
    const A4Labels p = PurchaseLabels(PurchasePrintKind::PurchaseInvoice);
    EXPECT_EQ(QStringList({p.title, p.by, p.date, p.number, PurchaseTotalLabel(PurchasePrintKind::PurchaseInvoice)}),
              (QStringList{"PURCHASE INVOICE", "Purchase Inv By:", "Purchase Inv Date:", "Purchase Inv No:",
                           "Purchase Inv Total: "}));
}

} // namespace
