#pragma once
// Barcode labels: which items get labels and how many, and what each label
// carries. A label run takes its items from one of three sources (every stocked
// item with a barcode, the lines of a stock transfer, the lines of a sales
// document), optionally only items whose code lies in a range, and prints rows of
// labels: one row per copy, both labels of a two-column row for the same item.

#include "core/Money.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

class IniFile;

namespace LabelSources {
// "Full Barcode List" of the stock screen: every stocked item with a barcode.
inline const QString StockA = QStringLiteral("StockA");
// "Print Barcodes" of the stock transfer screen: the lines of one transfer.
inline const QString StockT = QStringLiteral("StockT");
// The sale screen's label button (and any other text): the lines of one document.
inline const QString InvItem = QStringLiteral("InvItem");
} // namespace LabelSources

// The label settings of the workstation.
struct LabelSettings {
    bool twoColumns = true;       // Settings/Barcodetype exactly "-1"
    bool codeIsLMStockNo = false; // LMSetup/LMStockNoBarcode: the ledger's code is the barcode
    bool hidePrice = false;       // Settings/Barcodeprice: "Don't show Barcode Price"
};
LabelSettings ReadLabelSettings(const IniFile &settings);

// The layout file of the start folder the settings choose: "Barcode.rav" for two
// columns, "BarcodeSingle.rav" for one.
QString LabelProjectName(const LabelSettings &settings);

// Rows of labels for a quantity: the quantity (halved for two columns) rounded to
// a whole number, halves away from zero; 0 or less prints nothing.
int LabelCopies(Money qty, bool twoColumns);

// A stock item as its label needs it.
struct LabelItem {
    qlonglong nr = 0;
    QString description;
    QString barcode;
    QString lmStockNo;
    Money salesPrice;
    Money qty;
};

// The three fields of one label.
struct LabelFields {
    QString barcode1; // the code drawn as bars
    QString name;
    QString price;    // "R 12.50", or empty when prices are not shown
    bool operator==(const LabelFields &) const = default;
};
LabelFields LabelFieldsOf(const LabelItem &item, const LabelSettings &settings);

// "Enable Range" with its "From:" and "To:" texts: items whose code (the barcode,
// or the ledger's code when that is the barcode) lies between them, both ends
// included, as the database orders text.
struct LabelRange {
    bool enabled = false;
    QString from;
    QString to;
};

// Every stocked item with a barcode and a quantity above 0, head-office items and
// branch copies alike, in stock-number order; only those in the range when it is
// enabled. The quantity of each is its own.
QList<LabelItem> LoadFullBarcodeList(const QSqlDatabase &db, const LabelRange &range, bool codeIsLMStockNo);

// A line of a transfer or a sales document: the item it names and its quantity.
struct LabelLine {
    qlonglong stockNo = 0;
    Money qty;
};
// The lines of a stock transfer (stocktrnsferitem_db) in line order.
QList<LabelLine> LoadTransferLabelLines(const QSqlDatabase &db, qlonglong transferNr);
// The lines of a sales document (invoiceitem_db) in line order.
QList<LabelLine> LoadDocumentLabelLines(const QSqlDatabase &db, qlonglong documentNr);

// The items the numbers name, looked up in batches; an item outside an enabled
// range is left out, as is a number no item has any more.
QHash<qlonglong, LabelItem> LoadLabelItems(const QSqlDatabase &db, const QList<qlonglong> &numbers,
                                           const LabelRange &range, bool codeIsLMStockNo);

// One source entry: the quantity that decides the copies and the item, when found.
struct LabelEntry {
    Money qty;
    std::optional<LabelItem> item;
};

// The rows of labels, in source order. An entry without an item prints nothing.
// With a limit above 0 every row counts, and once the count passes the limit no
// further row is printed (for this item or any later one).
QList<LabelFields> PlanLabelRows(const QList<LabelEntry> &entries, const LabelSettings &settings, int limit);

// The whole run of a source: "StockA" reads the full barcode list, "StockT" the
// transfer sourceNr, any other source the sales document sourceNr.
QList<LabelFields> LabelRowsFor(const QSqlDatabase &db, const QString &source, qlonglong sourceNr,
                                const LabelRange &range, const LabelSettings &settings, int limit);

// The stock screen's labels for its current item: one row, or with "Barcode Item
// Qty" ticked as many rows as the item's quantity gives.
QList<LabelFields> SingleItemLabelRows(const LabelItem &item, bool byItemQty, const LabelSettings &settings);
