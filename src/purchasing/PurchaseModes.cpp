/*
 * Works out from a tag and a branch flag which mode the purchase window is in, and from that mode
 * both the list it shows and the look of its controls. The result of PurchaseModeFor feeds
 * PurchaseListSql, which builds its statement from PurchaseListStates, and PurchaseLayoutFor,
 * which starts from designed() and changes what differs. No state is kept between calls.
 */
#include "PurchaseModes.h"

#include "pos/DocumentCodes.h"

PurchaseMode PurchaseModeFor(const QString &tag, bool branch)
{
    if (tag == PurchaseModeTag::GoodsReceived)
        return PurchaseMode::GoodsReceived;
    // The place of the branch test matters. Before the "GRN" test it would keep a branch from ever
    // reaching goods received; after the "orders" test it would let a branch list orders.
    if (tag == PurchaseModeTag::HeadOfficeRequisitions || branch)
        return PurchaseMode::Requisitions;
    if (tag == PurchaseModeTag::Orders)
        return PurchaseMode::Orders;
    return PurchaseMode::PurchaseInvoices;
}

QStringList PurchaseListStates(PurchaseMode mode)
{
    // Without a default case, a compiler that checks enum switches can warn when a new mode is
    // given no states.
    switch (mode) {
    case PurchaseMode::PurchaseInvoices:
        return {DocState::PurcO, DocState::PurcC};
    case PurchaseMode::Orders:
        return {DocState::OrdrO, DocState::OrdrC};
    case PurchaseMode::Requisitions:
        return {DocState::RecqO, DocState::RecqC, DocState::RecqR};
    case PurchaseMode::GoodsReceived:
        return {DocState::GRNO, DocState::GRNC};
    }
    return {};
}

// The pattern supplies the outer quotes and the join the inner ones, so states A and B become IN
// ('A', 'B').
QString PurchaseListSql(PurchaseMode mode)
{
    // The codes are this file's own constants, never outside text.
    return QStringLiteral("SELECT * FROM invoice_db WHERE InvClose IN ('%1') ORDER BY Nr")
        .arg(PurchaseListStates(mode).join(QStringLiteral("', '")));
}

namespace {

// The window as designed: the purchase invoice's captions, everything shown.
PurchaseModeLayout designed()
{
    // Assigning a braced caption alone leaves visible and enabled at their default of true.
    PurchaseModeLayout l;
    l.detailsPage = QStringLiteral("Purchase Inv Details");
    l.importPage = true;
    l.transferGroup = true;
    l.JvBitBtn2 = {QStringLiteral("Create Purchase Inv.")};
    l.JvBitBtn3 = {QStringLiteral("Edit Purchase Inv.")};
    l.JvBitBtn4 = {QStringLiteral("Save Purchase Inv Changes")};
    l.JvBitBtn5 = {QStringLiteral("Search for LM Creditor")};
    l.JvBitBtn10 = {QStringLiteral("Input GRN Qty's")};
    l.JvBitBtn11 = {QStringLiteral("Close Purchase Inv")};
    l.JvBitBtn15 = {QStringLiteral("Create a Purch Inv from Req.")};
    l.JvBitBtn16 = {QStringLiteral("Create a Order from Req.")};
    l.JvBitBtn17 = {QStringLiteral("Print Purchase Inv")};
    return l;
}

} // namespace

PurchaseModeLayout PurchaseLayoutFor(PurchaseMode mode, bool branch)
{
    PurchaseModeLayout l = designed();
    switch (mode) {
    case PurchaseMode::PurchaseInvoices:
        l.JvBitBtn4.caption = QStringLiteral("Save Pruchase Inv Changes");
        l.JvBitBtn10.visible = l.JvBitBtn15.visible = l.JvBitBtn16.visible = false;
        break;
    case PurchaseMode::Orders:
        l.detailsPage = QStringLiteral("Order Details");
        l.JvBitBtn11.caption = QStringLiteral("Close Order");
        l.JvBitBtn4.caption = QStringLiteral("Save Order Changes");
        l.JvBitBtn3.caption = QStringLiteral("Edit Order");
        l.JvBitBtn17.caption = QStringLiteral("Print Order");
        l.JvBitBtn2.visible = false;
        l.price2Shown = false;
        l.importPage = false;
        l.JvBitBtn10.visible = l.JvBitBtn15.visible = l.JvBitBtn16.visible = false;
        break;
    case PurchaseMode::Requisitions:
        l.transferGroup = false;
        // The braces set caption, visible and enabled in that order, so this button is shown but
        // greyed out.
        l.JvBitBtn4 = {QStringLiteral("Save Stock Recq Changes"), true, false};
        l.JvBitBtn3 = {QStringLiteral("Edit Stock Recq"), true, false};
        l.JvBitBtn2.caption = QStringLiteral("Create Stock Recq");
        l.detailsPage = QStringLiteral("Stock Requisition Details");
        l.importPage = false;
        l.JvBitBtn5.visible = l.JvBitBtn10.visible = false;
        l.creditorNoEnabled = false;
        l.JvBitBtn17.caption = QStringLiteral("Print Request");
        // One mode serves both sides. A branch processes its requisition with button 11 and cannot
        // convert it; the head office loses button 11 and cannot create, but keeps buttons 15 and
        // 16 as designed() left them, to convert with.
        if (branch) {
            l.JvBitBtn11.caption = QStringLiteral("Process Stock Recq");
            l.JvBitBtn15.visible = l.JvBitBtn16.visible = false;
        } else {
            l.JvBitBtn11.visible = false;
            l.JvBitBtn2.enabled = false;
        }
        break;
    // The one mode that leaves button 10 visible and asks for the received quantities' window; the
    // lines themselves cannot be edited.
    case PurchaseMode::GoodsReceived:
        l.JvBitBtn4 = {QStringLiteral("Save GRN"), true, false};
        l.JvBitBtn3 = {QStringLiteral("Edit GRN"), true, false};
        l.JvBitBtn2.visible = false;
        l.JvBitBtn11.caption = QStringLiteral("Close GRN");
        l.JvBitBtn15.visible = l.JvBitBtn16.visible = l.JvBitBtn5.visible = l.JvBitBtn17.visible = false;
        l.creditorNoEnabled = false;
        l.linesEditable = false;
        l.price2Shown = false;
        l.detailsPage = QStringLiteral("GRN Details");
        l.importPage = false;
        l.goodsReceivedWindow = true;
        break;
    }
    // A branch never makes transfers of its own.
    if (branch)
        l.transferGroup = false;
    return l;
}
