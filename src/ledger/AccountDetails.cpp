/*
 * Carries the picked account into the document held behind DocumentFields. Both choosers first run
 * CopyAccountDetails() and then compare the account code, and each write goes through
 * PutDocumentInEditing(), so a document that already matches is never put into edit. The sale
 * chooser alone also posts.
 */
#include "ledger/AccountDetails.h"

#include "ledger/LMDataMod.h"
#include "ledger/ParadoxTable.h"

void PutDocumentInEditing(DocumentFields &document)
{
    const QString state = document.stateText();
    if (state != QLatin1String("Edit") && state != QLatin1String("Insert"))
        document.edit();
}

void CopyAccountDetails(ParadoxTable &account, ParadoxTable &details, DocumentFields &document)
{
    // Relies on account already standing on the chosen row, since details follows it.
    details.open();
    struct Pair {
        const char *documentField;
        ParadoxTable *source;
        const char *sourceField;
    };
    // Only the name comes from the account table itself; the other eight fields come from its
    // detail row.
    const Pair pairs[] = {{"ClientName", &account, "SDescription"}, {"ClientTelW", &details, "STelephone1"},
                          {"ClientTelC", &details, "STelephone2"},  {"ClientAdr1", &details, "SPostal1"},
                          {"ClientAdr2", &details, "SPostal2"},     {"ClientAdr3", &details, "SPostal3"},
                          {"ClientPCode", &details, "SPostalCode"}, {"ClientVatNo", &details, "SReference"},
                          {"ClientEMail", &details, "SEmail"}};
    try {
        for (const Pair &p : pairs) {
            const QString source = p.source->text(QLatin1String(p.sourceField));
            const QString field = QLatin1String(p.documentField);
            if (document.text(field) != source) {
                PutDocumentInEditing(document);
                document.setText(field, source);
            }
        }
    } catch (...) {
        // A failed read or write must not leave the detail table open; fields copied before the
        // failure stay in the unsaved document.
        details.close();
        throw;
    }
    details.close();
}

void ChooseCreditorForPurchase(TLMData &lm, DocumentFields &document)
{
    CopyAccountDetails(lm.tblAccount, lm.creditordetail, document);
    const QString code = lm.tblAccount.text(QStringLiteral("SAccountCode"));
    if (document.text(QStringLiteral("GLDebNo")) != code) {
        PutDocumentInEditing(document);
        document.setText(QStringLiteral("GLDebNo"), code);
    }
}

void ChooseDebtorForSale(TLMData &lm, DocumentFields &document, const std::function<void(const QString &)> &setCaption)
{
    CopyAccountDetails(lm.tblAccount, lm.tblDebtor, document);
    // Read after the copy, so ClientName already holds the new debtor's name when the caption is
    // built from it.
    const QString code = lm.tblAccount.text(QStringLiteral("SAccountCode"));
    if (document.text(QStringLiteral("GLDebNo")) != code) {
        PutDocumentInEditing(document);
        document.setText(QStringLiteral("GLDebNo"), code);
        // An empty std::function would throw when called, so a caller without a caption may pass
        // none.
        if (setCaption)
            setCaption(QStringLiteral("Debtor Invoice (") + document.text(QStringLiteral("ClientName")) + QLatin1Char(')'));
        document.post();
    }
}
