/*
 * Lends the invoice dataset to the account picker through a document wrapper that lives only for
 * this call, with no settings field as target and position 0.
 */
#include "SaleDebtorPicker.h"

#include "AccountSearchFrm.h"

#include "ledger/DatasetDocument.h"

bool PickSaleDebtor(TLMData &lm, Prompt &prompt, Dataset &invoiceTable, QWidget *saleScreen)
{
    DatasetDocument document(invoiceTable);
    return OpenAccountPicker(lm, prompt, 1, QStringLiteral("InvDebAcc"), 0,
                             {nullptr, &document, [saleScreen](const QString &caption) { saleScreen->setWindowTitle(caption); }},
                             saleScreen);
}
