#pragma once
// The lists window's checks of a branch against its head office: "Compare
// Invoice's to HQ" (the fault list of documents marked sent that the head office
// lacks, holds twice or holds with another number of lines) and "Fix Stock at
// HQ" (the head office's copies of this branch's items set to what the branch
// received less what it sold).
//
// Both run only on a branch ("Add Branch Detail in setup!" on the head office).
// An error on the way (the head office unreachable, a statement refused) tells
// "Fault list didn't connect try again!", closes the link and goes on to the
// caller, which shows it; the stock fix keeps the items it had corrected.

#include "HqLink.h"

class ExtractList;
class Prompt;

inline const QString kAddBranchDetail = QStringLiteral("Add Branch Detail in setup!");
inline const QString kFaultListDidntConnect = QStringLiteral("Fault list didn't connect try again!");

// The fault list's header and its lines: "1043,\"Invoice not at HQ marked as send!\"".
inline const QString kFaultHeader = QStringLiteral("\"Inv No\",\"Description\"");
inline const QString kNotAtHq = QStringLiteral("Invoice not at HQ marked as send!");
inline const QString kMultipleAtHq = QStringLiteral("Multiple Invoices found at HQ!");
inline const QString kItemsCountDiffers = QStringLiteral("Items Count doesn't match on Invoice HQ!");

// Every local document marked sent (SyncHQ set and not 0), in the order of Nr,
// looked for at the head office: its copy by source key (this branch, its Nr),
// and copies made before documents carried one, by its number under this branch.
// The list (faults) is emptied, filled with the header and a line per fault, then
// offered in the save dialog ("FaultsHQInv.csv") and emptied again. Returns the
// number of faults; -1 when it did not run.
int CompareInvoicesWithHq(const ExchangeSite &site, HqLink &link, Prompt &prompt, ExtractList &faults);

// For every local item, in the order of Nr, by its code: the head office's copy
// for this branch is made when missing, then set, at the head office and on this
// branch's rows of the local database, to the quantity the branch received in
// taken transfers less what it sold in closed sales and completed lay-buys. Each
// item is one head-office transaction. Returns the items corrected; -1 when it
// did not run.
int FixStockAtHq(const ExchangeSite &site, HqLink &link, Prompt &prompt);
