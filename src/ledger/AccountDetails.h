#pragma once
// Copying a ledger account's name and contact details into the current sale
// or purchase document when the account picker chooses a debtor or creditor.
//
// The document is reached through DocumentFields, so that the logic does not
// depend on the screen that shows it: the sale and purchase screens bind it to
// the current row of the shared invoice dataset (invoice_db).

#include <QString>

#include <functional>

class ParadoxTable;
class TLMData;

// The current document row, as the pickers see it.
class DocumentFields {
public:
    virtual ~DocumentFields() = default;
    // A field of invoice_db as text ("ClientName", "GLDebNo", ...).
    virtual QString text(const QString &field) const = 0;
    // Only while the row is being edited or inserted.
    virtual void setText(const QString &field, const QString &value) = 0;
    // "Browse", "Edit", "Insert" or "Other state".
    virtual QString stateText() const = 0;
    // Starts editing the current row.
    virtual void edit() = 0;
    // Saves the row; raises an error with the database's text when refused.
    virtual void post() = 0;
};

// Starts editing unless the row is already being edited or inserted.
void PutDocumentInEditing(DocumentFields &document);

// The account's name and its detail row's telephone numbers, address, postal
// code, VAT number and e-mail into the document, each only where it differs
// (exactly, case counts). details is tblDebtor or creditordetail, which follow
// the current row of account; it is opened here and closed again. An account
// without a detail row clears those fields.
void CopyAccountDetails(ParadoxTable &account, ParadoxTable &details, DocumentFields &document);

// The account picker's choice in the purchase screen ("Purchases"): the
// creditor's details and, when it differs, its code into GLDebNo. Not saved:
// the purchase screen saves the document.
void ChooseCreditorForPurchase(TLMData &lm, DocumentFields &document);

// The choice in the sale screen ("InvDebAcc"): the debtor's details; when
// GLDebNo differs from the account's code, the code goes there, the caption
// becomes "Debtor Invoice (" + ClientName + ")" and the document is saved.
// A refused save raises its error with the document still in edit.
void ChooseDebtorForSale(TLMData &lm, DocumentFields &document, const std::function<void(const QString &)> &setCaption);
