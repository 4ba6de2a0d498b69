/*
 * Builds and prints a purchasing document in three steps. PreparePurchasePrint gathers the
 * document, its total, the settings and the side files, PaintPurchaseDocument draws them through
 * an A4Frame, and PrintPurchaseDocument runs both against a print target. Data is read before the
 * target is asked to print, so a failed read leaves no half-printed job. The kind chosen by
 * PurchasePrintKindFor reaches the title, the labels and the total's caption, while the table has
 * the same seven columns for every kind.
 */
#include "PurchasePrint.h"

#include "core/DataFrm2.h"
#include "core/print/PageWriter.h"
#include "core/print/PrintTarget.h"

#include <QPagedPaintDevice>

namespace {

using Align = PageWriter::Align;

const QString kArial = QStringLiteral("Arial");
const QString kJobTitle = QStringLiteral("POS Invoice");
constexpr double kTableLeft = 0.3;
constexpr double kTotalsX = 0.5;

QList<A4Column> purchaseColumns(double vat)
{
    // At a zero rate the last two headings are blank, but their columns stay, because lineCells
    // always supplies seven cells.
    const bool withVat = vat != 0;
    return {{QStringLiteral("Description"), 1.5, Align::Center},
            {QStringLiteral("LM Stock No"), 1.0, Align::Center},
            {QStringLiteral("Qty"), 0.7, Align::Right},
            {QStringLiteral("Unit Cost"), 0.8, Align::Right},
            {withVat ? QStringLiteral("Cost Excl") : QStringLiteral("Cost"), 0.8, Align::Right},
            {withVat ? QStringLiteral("VAT") : QString(), 0.78, Align::Right},
            {withVat ? QStringLiteral("Cost Incl") : QString(), 0.8, Align::Right}};
}

// The seven cells of a line: every value whatever the VAT rate, before discount.
QStringList lineCells(const PrintLine &l, double vat)
{
    // Worked out in long double and rounded at the end by TwoDecimals. For example 2 at 50 with a
    // rate of 15 gives 100 exclusive, 15 VAT and 115 inclusive.
    const long double excl = l.qty.times(l.costPrice);
    const long double rate = static_cast<long double>(vat) / 100.0L;
    return {l.description,          l.lmStockNo,         l.qty.toString(),
            l.costPrice.toString(), TwoDecimals(excl),   TwoDecimals(excl * rate),
            TwoDecimals(excl * (1.0L + rate))};
}

} // namespace

PurchasePrintKind PurchasePrintKindFor(const QString &modeTag, bool branch)
{
    // Tested before the branch flag, so orders printed at a branch are still titled as orders.
    if (modeTag == PurchaseModeTag::Orders)
        return PurchasePrintKind::Order;
    if (branch || modeTag == PurchaseModeTag::HeadOfficeRequisitions)
        return PurchasePrintKind::Request;
    return PurchasePrintKind::PurchaseInvoice;
}

A4Labels PurchaseLabels(PurchasePrintKind kind)
{
    switch (kind) {
    case PurchasePrintKind::Request:
        return {QStringLiteral("REQUISITION"), QStringLiteral("Request By:"), QStringLiteral("Request Date:"),
                QStringLiteral("Request No:")};
    case PurchasePrintKind::Order:
        return {QStringLiteral("ORDER"), QStringLiteral("Order By:"), QStringLiteral("Order Date:"),
                QStringLiteral("Order No:")};
    // Leaves the switch for the return below it, so every path returns a value, and with no
    // default a compiler can warn about a kind that was added but not handled.
    case PurchasePrintKind::PurchaseInvoice:
        break;
    }
    return {QStringLiteral("PURCHASE INVOICE"), QStringLiteral("Purchase Inv By:"), QStringLiteral("Purchase Inv Date:"),
            QStringLiteral("Purchase Inv No:")};
}

QString PurchaseTotalLabel(PurchasePrintKind kind)
{
    switch (kind) {
    case PurchasePrintKind::Request:
        return QStringLiteral("Request Total: ");
    case PurchasePrintKind::Order:
        return QStringLiteral("Order Total: ");
    case PurchasePrintKind::PurchaseInvoice:
        break;
    }
    return QStringLiteral("Purchase Inv Total: ");
}

PurchasePrintContent PreparePurchasePrint(const QSqlDatabase &db, qlonglong documentNr, PurchasePrintKind kind,
                                          const IniFile &settings, const QString &startFolder)
{
    PurchasePrintContent c;
    c.doc = LoadPrintDocument(db, documentNr);
    c.kind = kind;
    c.total = ComputePurchaseTotal(db, documentNr);
    c.settings = ReadA4Settings(settings);
    c.files = ReadA4SideFiles(startFolder);
    return c;
}

void PaintPurchaseDocument(PageWriter &w, const PurchasePrintContent &c)
{
    const double vat = c.settings.vat;
    A4Frame frame(w, c.doc, c.settings, c.files, PurchaseLabels(c.kind), purchaseColumns(vat), kTableLeft);
    frame.header();
    for (const PrintLine &l : c.doc.lines) {
        frame.beforeRow();
        // Set after beforeRow, so the row's font does not depend on what beforeRow drew last.
        w.setFont(kArial, 8);
        frame.printRow(lineCells(l, vat), true, false);
        w.newLine();
    }
    w.setFont(kArial, 10);
    frame.totalsTop();
    // The VAT part is printed whatever the rate.
    const long double t = c.total.value();
    // The VAT is reckoned on top of the total and is not part of it: a total of 200 at a rate of
    // 15 prints a VAT of 30 beside the 200.
    w.printLeft(kTotalsX, PurchaseTotalLabel(c.kind) + CurrencyText(t) + QStringLiteral("   VAT: ")
                              + CurrencyText(t * static_cast<long double>(vat) / 100.0L));
    w.newLine(2);
    frame.footer();
}

void PrintPurchaseDocument(const TDataForm2 &dm, qlonglong documentNr, PurchasePrintKind kind, PrintTarget &target)
{
    const PurchasePrintContent content = PreparePurchasePrint(dm.database(), documentNr, kind, dm.settings(), dm.StartFolder);
    // The callback holds content by reference, so it may run only while this function is still
    // active.
    target.print(kJobTitle, A4PortraitLayout(), [&content](QPagedPaintDevice &device) {
        PageWriter w(device);
        PaintPurchaseDocument(w, content);
    });
}
