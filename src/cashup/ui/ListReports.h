#pragma once
// The cash-up list (A4 landscape) and the invoice lists (A4 portrait) as page
// reports: the title, the column headings on every page, a line per row and
// the summary with the totals.

struct CashupList;
struct InvoiceList;
class PrintTarget;

// Raise PrintError.
void PrintCashupList(PrintTarget &target, const CashupList &list);
void PrintInvoiceList(PrintTarget &target, const InvoiceList &list);
