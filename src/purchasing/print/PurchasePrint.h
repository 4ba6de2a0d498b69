#pragma once
// A purchasing document on A4 paper: a purchase invoice, a requisition or an
// order, on the page frame of the sales invoice, with the unit cost, the costs
// exclusive and inclusive of VAT of each line, and the document's total after
// discounts.

#include "purchasing/PurchaseDocuments.h"
#include "purchasing/PurchaseModes.h"

#include "pos/print/A4Frame.h"

class PageWriter;
class PrintTarget;
class TDataForm2;

enum class PurchasePrintKind { PurchaseInvoice, Request, Order };

// "orders" prints orders; a branch's documents and "hqrecq" print requests;
// anything else purchase invoices.
PurchasePrintKind PurchasePrintKindFor(const QString &modeTag, bool branch);

// The title and labels of a kind, and the label of its total.
A4Labels PurchaseLabels(PurchasePrintKind kind);
QString PurchaseTotalLabel(PurchasePrintKind kind);

struct PurchasePrintContent {
    PrintDocument doc;
    PurchasePrintKind kind = PurchasePrintKind::PurchaseInvoice;
    PurchaseTotal total; // after discounts, as the window computes it
    A4Settings settings;
    A4SideFiles files;
};

// Reads the document, its total and the side files first; DatabaseError,
// FileError (naming the missing file) or ConversionError before anything prints.
PurchasePrintContent PreparePurchasePrint(const QSqlDatabase &db, qlonglong documentNr, PurchasePrintKind kind,
                                          const IniFile &settings, const QString &startFolder);

void PaintPurchaseDocument(PageWriter &w, const PurchasePrintContent &c);

// The job "POS Invoice" for the document on the target (PrintError when the
// printer or file fails). The document is not changed by printing.
void PrintPurchaseDocument(const TDataForm2 &dm, qlonglong documentNr, PurchasePrintKind kind, PrintTarget &target);
