#pragma once
// The four ways the purchase window is opened (its mode tag), the documents each
// lists, and how the window's controls look in each: captions, which are shown
// and which are enabled. The window applies a layout; it holds no rule of its own.

#include <QString>
#include <QStringList>

// The tag the main window hands the purchase window.
namespace PurchaseModeTag {
inline const QString PurchaseInvoices = QString();             // "Purchase Inv" (a branch: "Stock Recq.")
inline const QString Orders = QStringLiteral("orders");        // "Orders"
inline const QString HeadOfficeRequisitions = QStringLiteral("hqrecq"); // "Requisitions" at the head office
inline const QString GoodsReceived = QStringLiteral("GRN");    // "GRN" at a branch
} // namespace PurchaseModeTag

enum class PurchaseMode {
    PurchaseInvoices, // the head office's purchase invoices
    Orders,           // orders made from requisitions (head office)
    Requisitions,     // a branch's own requisitions, or the head office processing them
    GoodsReceived,    // a branch booking what an order delivered
};

// The mode of a tag: "GRN" and "hqrecq" wherever they come from; at a branch any
// other tag gives its requisitions; at the head office "orders" gives the orders
// and anything else the purchase invoices.
PurchaseMode PurchaseModeFor(const QString &tag, bool branch);

// The document states a mode lists.
QStringList PurchaseListStates(PurchaseMode mode);
// The list of a mode: every column of its documents, oldest first (the newest is
// the last row). The statement is fixed: the states are the codes above.
QString PurchaseListSql(PurchaseMode mode);

// How one button looks in a mode.
struct ControlLook {
    QString caption;
    bool visible = true;
    bool enabled = true;
};

// Every control a mode changes, complete for every mode, so that applying one
// after another leaves nothing of the first behind.
struct PurchaseModeLayout {
    QString detailsPage;     // the caption of the page "Purchase Inv Details" (TabSheet2)
    bool importPage = false; // "Import Stock Items" (TabSheet1)
    bool transferGroup = false; // "Purchase Inv to Branch Stock Transfer"
    ControlLook JvBitBtn2;   // create
    ControlLook JvBitBtn3;   // edit
    ControlLook JvBitBtn4;   // save
    ControlLook JvBitBtn5;   // "Search for LM Creditor"
    ControlLook JvBitBtn10;  // "Input GRN Qty's"
    ControlLook JvBitBtn11;  // close the document
    ControlLook JvBitBtn15;  // "Create a Purch Inv from Req."
    ControlLook JvBitBtn16;  // "Create a Order from Req."
    ControlLook JvBitBtn17;  // print
    bool creditorNoEnabled = true; // "LM Creditor no:"
    bool linesEditable = true;
    bool price2Shown = true;       // the line grid's "Price 2 Incl"
    bool goodsReceivedWindow = false; // the received quantities' window is made
};

PurchaseModeLayout PurchaseLayoutFor(PurchaseMode mode, bool branch);
