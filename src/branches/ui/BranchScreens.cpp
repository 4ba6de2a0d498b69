/*
 * Supplies the glue between the menus and the branch subsystem: it runs the stock transfer screen
 * modally and packs the two head-office exchanges as openers keyed by caption.
 */
#include "BranchScreens.h"

#include "StockTransferFrm.h"
#include "branches/OrderExchange.h"
#include "branches/SendToHq.h"
#include "branches/StockFromHq.h"
#include "core/DataFrm.h"
#include "core/DataFrm2.h"

void ShowStockTransfers(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer, const TransferLabels &labels, qlonglong branchNr,
                        const QString &branchName, QWidget *parent)
{
    TStockTransferForm form(dm, prompt, printer, branchNr, branchName, parent);
    // Without a label callback the form's barcode button stays disabled. The lambda may hold
    // labels and form by reference because exec below returns before either goes away.
    if (labels)
        form.setLabelPrinting([&labels, &form](qlonglong nr) { labels(nr, &form); });
    form.exec();
}

// The captions are the keys by which the lists window finds its buttons, so they must match its
// own spelling. The openers hold dm, hq and prompt by reference, and these must outlive the
// returned links.
ListsMenuLinks HeadOfficeRuns(TDataForm2 &dm, TDataForm &hq, Prompt &prompt)
{
    return {{QStringLiteral("Send Transactions to HQ"),
             [&dm, &hq, &prompt](QWidget *) {
                 // The link is made at each click and ends with the run.
                 HqLink link = HeadOfficeLink(dm, hq);
                 const ExchangeSite site = SiteOf(dm);
                 SendToHeadOffice(site, link, prompt, OrderExchangeFor(site, dm.LoginUserName, prompt));
             }},
            {QStringLiteral("Stock from HQ"), [&dm, &hq, &prompt](QWidget *) {
                 HqLink link = HeadOfficeLink(dm, hq);
                 TakeStockFromHeadOffice(SiteOf(dm), link, prompt);
             }}};
}
