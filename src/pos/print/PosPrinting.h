#pragma once
// The point of sale's print jobs: the job "POS Invoice" (A4 document or driver
// receipt), quotations, the receipt and drawer after a sale, and the lay-buy
// printouts. A job for the printer reads the document and the side files first
// and raises before anything is printed when one is missing (FileError naming the
// file); a receipt on the port goes out as far as it gets (see PrintAfterSale).
// DeviceError for a receipt port or drawer; PrintError for the printer;
// DatabaseError for the document.

#include "PrintDocument.h"

class PrintTarget;
class TDataForm2;
class IniFile;

enum class PosPrintLayout { A4Document, DriverReceipt };

// A quotation is always the A4 document; otherwise "Driver Receipt" gives the
// driver receipt and anything else the A4 document.
PosPrintLayout ChoosePrintLayout(const IniFile &settings, const PrintInputs &in);

// The job "POS Invoice" for the document (invoice_db.Nr), on the target.
void PrintPosInvoice(const TDataForm2 &dm, qlonglong documentNr, const PrintInputs &in, PrintTarget &target);

// "Print Quote": numbers the document if it has none (it stays "Open") and prints
// it as a quotation. Returns the document's number.
qlonglong PrintQuote(const TDataForm2 &dm, qlonglong documentNr, const PrintInputs &in, PrintTarget &target);

// After a sale was closed (or for a reprint) and "Do you want to print the
// Receipt?" was answered: opens the drawer and prints as the device settings say.
//   receipt port (COMn, a device or file): the drawer, then the receipt text on it;
//   "Driver Receipt" / "Driver A4": a serial drawer only, then the job "POS Invoice".
// A missing side file still opens the drawer before the error is raised; a missing
// "footer.txt" lets the receipt out up to the footer first.
void PrintAfterSale(const TDataForm2 &dm, qlonglong documentNr, const PrintInputs &in, bool printReceipt,
                    PrintTarget &target);

// "Print Statement" of the lay-buy screen: the A4 document titled "INVOICE / STATEMENT"
// with its payment rows (or the driver receipt when Comport is "Driver Receipt").
void PrintLayBuyStatement(const TDataForm2 &dm, qlonglong documentNr, PrintTarget &target);

// A lay-buy just accepted: the drawer opens, then the job "POS Invoice" prints the
// document with its deposit row.
void PrintAcceptedLayBuy(const TDataForm2 &dm, qlonglong documentNr, Money saleTotal, PrintTarget &target);
