// The point of sale. The data module comes first and lives for the whole run,
// then the main window and the windows that exist from the start; the subsystems'
// screens are attached to the main window's launchers through app/Screens.h, with
// what one subsystem lends another (searches, pickers, label windows) set here.

#include "app/Screens.h"
#include "branches/ui/BranchScreens.h"
#include "branches/ui/HqCheckRuns.h"
#include "cashup/ui/CashUpFrm.h"
#include "cashup/ui/CashupListFrm.h"
#include "cashup/ui/InvoiceListsFrm.h"
#include "core/DataFrm.h"
#include "core/DataFrm2.h"
#include "core/ExtractList.h"
#include "core/print/PrintTarget.h"
#include "core/ui/GuardedApplication.h"
#include "core/ui/QtPrompt.h"
#include "ledger/DatasetDocument.h"
#include "ledger/LMDataMod.h"
#include "ledger/PurchasePosting.h"
#include "ledger/PurchaseStockFix.h"
#include "ledger/StockSync.h"
#include "ledger/ui/AccountSearchFrm.h"
#include "ledger/ui/LedgerPurchaseRuns.h"
#include "pos/ui/StockSearchFrm.h"
#include "shell/ExtractFrm.h"
#include "shell/MainFrm.h"
#include "shell/UserFrm.h"
#include "stock/BarcodeLabels.h"
#include "stock/ui/StockScreens.h"

#include <QApplication>

#include <exception>

namespace {

int RunProgram(GuardedApplication &app)
{
    TDataForm2 dm;
    QtPrompt prompt;
    const SafetyNet net(app, prompt, dm);
    ExtractList extract;
    TMainForm mainForm(dm, prompt, extract);
    prompt.setParent(&mainForm);
    TExtractForm extractForm(extract, prompt, &mainForm);
    TDataForm hq;
    TUserForm userForm(dm, hq, prompt, &mainForm);
    TLMData lm(dm.settings());
    DefaultPrinterTarget printer(false, &mainForm);
    // Lists, labels and stock reports are previewed first, then printed or saved as PDF.
    DefaultPrinterTarget preview(true, &mainForm);

    AttachSetup(mainForm, userForm, dm, lm, prompt);
    AttachSaleScreens(mainForm, dm, lm, prompt, printer, preview);

    AttachStockScreens(mainForm, dm, prompt, preview,
                       {[&](QWidget *parent) {
                            TStockSearchForm search(dm, prompt, parent);
                            search.SearchMode = QStringLiteral("Stock");
                            search.exec();
                        },
                        [&](qlonglong stockNr) {
                            RunOrShowError(prompt, [&] { UpdateLedgerStockItem(lm, dm.database(), prompt, stockNr); });
                        }});

    // The purchase window, with the stock search for its lines and the ledger's
    // creditors for its supplier; purchase documents are previewed before printing.
    PurchaseScreenLinks purchaseLinks;
    purchaseLinks.stockSearch = [&](QWidget *parent, const std::function<void()> &focusLines) {
        TStockSearchForm search(dm, prompt, parent);
        search.SearchMode = StockSearchMode::Purchases;
        search.setFocusPurchaseGrid(focusLines);
        search.exec();
    };
    purchaseLinks.creditorSearch = [&](QWidget *parent) {
        DatasetDocument document(dm.InvoiceTable);
        RunAccountPicker(lm, prompt, QStringLiteral("WAccountTypeID=2"), QStringLiteral("Purchases"), 0,
                         {nullptr, &document, {}}, parent);
    };
    // The ledger's purchase runs: posting the invoice just closed, and the import.
    purchaseLinks.postPurchase = [&](const PurchasePostingRequest &request, QWidget *) {
        RunOrShowError(prompt, [&] {
            PostClosedPurchase({dm.database(), dm.settings(), lm, prompt, extract}, request.documentNr, request.reference, request.date);
        });
    };
    purchaseLinks.importLedgerPurchases = [&](QWidget *parent) {
        RunOrShowError(prompt, [&] { RunLedgerPurchaseImport({dm.database(), dm.settings(), lm, prompt, extract}, parent); });
    };
    AttachPurchaseScreens(mainForm, dm, prompt, preview, purchaseLinks);

    // The branch records and their stock transfers, with the labels of a transfer.
    const TransferLabels transferLabels = [&](qlonglong nr, QWidget *parent) {
        ShowBarcodeLabels(dm, prompt, preview, LabelSources::StockT, nr, parent);
    };
    AttachBranchScreens(mainForm, dm, prompt, preview, transferLabels);

    // The lists window with the stock reports, the cash-up, the lists and the
    // exchange runs with the head office.
    ListsMenuLinks listLinks = HeadOfficeRuns(dm, hq, prompt);
    listLinks.insert(ListsMenuLinks{{QStringLiteral("Stock Reports"), [&](QWidget *parent) { ShowStockReports(dm, prompt, preview, parent); }},
                     {QStringLiteral("Stock from Ledmoor"),
                      [&](QWidget *) { SyncStockFromLedger({dm.database(), dm.settings(), lm, prompt, extract}, dm.UserRights()); }},
                     {QStringLiteral("Cash Up / End of Shift"),
                      [&](QWidget *parent) { TCashUpForm(dm, lm, prompt, extract, parent).exec(); }},
                     {QStringLiteral("Invoice Lists"), [&](QWidget *parent) { TInvoiceListsForm(dm, prompt, preview, parent).exec(); }},
                     {QStringLiteral("Cashup Lists"),
                      [&](QWidget *parent) { TCashupListForm(dm, prompt, extract, preview, parent).exec(); }}});
    // Its menus' checks against the head office, the fault list in the extraction
    // window's list, and the one shop's purchase fix in the ledger.
    listLinks.insert(HeadOfficeChecks(dm, hq, prompt, extract));
    listLinks.insert(QStringLiteral("Special Purch Fix"), [&](QWidget *) { FixPurchaseStock(lm, dm.database(), dm.settings(), prompt); });
    AttachListsMenu(mainForm, dm, prompt, listLinks);

    int exitCode = 0;
    QObject::connect(&mainForm, &TMainForm::terminateRequested, &app, [&](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    });
    mainForm.show();
    if (mainForm.terminated()) // the start failed before the event loop ran
        return exitCode;
    const int rc = app.exec();
    return exitCode ? exitCode : rc;
}

} // namespace

int main(int argc, char **argv)
{
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorpellPOS"));
    // What fails outside the event loop (building the windows, tearing them down)
    // is reported and ends the run with an error code instead of an abort.
    try {
        return RunProgram(app);
    } catch (const MostrelError &e) {
        GuardedApplication::ReportFatal(e.message(), nullptr);
    } catch (const std::exception &e) {
        GuardedApplication::ReportFatal(QString::fromLocal8Bit(e.what()), nullptr);
    }
    return 1;
}
