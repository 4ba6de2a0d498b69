/*
 * Prints a stored document by its number: it is loaded fresh from the database, laid out as driver
 * receipt or A4, and handed to the print target as a paint callback once the content is complete.
 * PrintPosInvoice is the common path; the quote, statement and lay-buy functions prepare its
 * inputs, number the document or kick the drawer, and then call it. PrintAfterSale joins that path
 * for driver output, and otherwise sends receipt bytes to the configured port.
 */
#include "PosPrinting.h"

#include "A4Document.h"
#include "ReceiptSlip.h"

#include "pos/Devices.h"
#include "pos/Numbering.h"

#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/print/PageWriter.h"
#include "core/print/PrintTarget.h"

#include <QPagedPaintDevice>

namespace {

const QString kJobTitle = QStringLiteral("POS Invoice");

} // namespace

PosPrintLayout ChoosePrintLayout(const IniFile &settings, const PrintInputs &in)
{
    if (in.quoteFlag == PrintFlags::Quote)
        return PosPrintLayout::A4Document;
    return settings.readString(Keys::Comport) == DeviceNames::DriverReceipt ? PosPrintLayout::DriverReceipt
                                                                            : PosPrintLayout::A4Document;
}

void PrintPosInvoice(const TDataForm2 &dm, qlonglong documentNr, const PrintInputs &in, PrintTarget &target)
{
    const IniFile &settings = dm.settings();
    const PrintDocument doc = LoadPrintDocument(dm.database(), documentNr);
    if (ChoosePrintLayout(settings, in) == PosPrintLayout::DriverReceipt) {
        const QStringList client = ReadSideFile(dm.StartFolder, SideFiles::Client);
        const QStringList footer = ReadSideFile(dm.StartFolder, SideFiles::Footer);
        const QStringList lines = ReceiptLines(doc, in, client, footer, true);
        // The painter borrows the lines by reference, so print must have run it before it returns.
        target.print(kJobTitle, DriverReceiptLayout(lines), [&lines](QPagedPaintDevice &device) {
            PageWriter w(device);
            PaintDriverReceipt(w, lines);
        });
        return;
    }
    const A4Content content = PrepareA4(doc, in, settings, dm.StartFolder);
    target.print(kJobTitle, A4PortraitLayout(), [&content](QPagedPaintDevice &device) {
        PageWriter w(device);
        PaintA4Document(w, content);
    });
}

qlonglong PrintQuote(const TDataForm2 &dm, qlonglong documentNr, const PrintInputs &in, PrintTarget &target)
{
    // Numbering comes first because PrintPosInvoice loads the document again and prints the number
    // it finds there.
    const qlonglong number = AssignInvoiceNumber(dm.database(), documentNr);
    PrintInputs quote = in;
    quote.quoteFlag = PrintFlags::Quote;
    PrintPosInvoice(dm, documentNr, quote, target);
    return number;
}

void PrintAfterSale(const TDataForm2 &dm, qlonglong documentNr, const PrintInputs &in, bool printReceipt,
                    PrintTarget &target)
{
    const IniFile &settings = dm.settings();
    const bool driver = IsDriverOutput(settings.readString(Keys::Comport));
    const bool serialDrawer = settings.readString(Keys::Printer) == DeviceNames::SerialDrawer;
    // Only a wanted receipt on a port gets past this block. With a port and no receipt the drawer
    // is kicked and nothing prints.
    if (!printReceipt || driver) {
        // Through the driver the drawer opens only when it hangs on a port of its own.
        if (!driver || serialDrawer)
            KickDrawer(settings);
        if (printReceipt)
            PrintPosInvoice(dm, documentNr, in, target);
        return;
    }
    ReceiptSlipText receipt;
    try {
        receipt = ReadReceiptSlip(LoadPrintDocument(dm.database(), documentNr), in, dm.StartFolder);
    } catch (...) {
        // The change still has to come out of the drawer; the missing file is what gets reported.
        try {
            // A DeviceError from the drawer is swallowed here, so the bare throw below still
            // passes on the first error.
            KickDrawer(settings);
        } catch (const DeviceError &) {
        }
        throw;
    }
    SendReceipt(settings, receipt.bytes);
    // Raised after sending, so the customer has the receipt up to the footer.
    if (!receipt.missingFooter.isEmpty())
        throw FileError(receipt.missingFooter);
}

void PrintLayBuyStatement(const TDataForm2 &dm, qlonglong documentNr, PrintTarget &target)
{
    // Without a quote flag the layout follows the Comport setting.
    PrintInputs in;
    in.printOrigin = PrintFlags::OriginLayBuy;
    PrintPosInvoice(dm, documentNr, in, target);
}

void PrintAcceptedLayBuy(const TDataForm2 &dm, qlonglong documentNr, Money saleTotal, PrintTarget &target)
{
    KickDrawer(dm.settings());
    PrintInputs in;
    in.saleTotal = saleTotal;
    in.printOrigin = PrintFlags::OriginOther;
    PrintPosInvoice(dm, documentNr, in, target);
}
