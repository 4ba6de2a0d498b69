// The lists window's menus "Extra Runs" and "One Time Fixes": every item needs
// rights 5; the destructive ones ask first and do nothing on No.
#include "ListsMnu.h"

#include "branches/RepairRuns.h"
#include "core/DataFrm2.h"
#include "core/DocumentStates.h"
#include "core/Prompt.h"

#include <QAction>
#include <QMenu>

namespace {

const QString kScreen = QStringLiteral("Lists");
// Each caption is the item's text, its key in m_items and the name passed to Admit, so a change in
// spelling, even the double space in "Mark Purchases  as", changes all of these. For the lent runs
// it must also match the key given to setOpener.
const QString kRemoveOpen = QStringLiteral("Remove all open Invoices");
const QString kRemoveOpenPurchases = QStringLiteral("Remove all open Purchase Invoices");
const QString kCompare = QStringLiteral("Compare Invoice's to HQ");
const QString kFixStock = QStringLiteral("Fix Stock at HQ");
const QString kMarkSales = QStringLiteral("Mark POS Invoices as not sent to Ledmoor");
const QString kMarkPurchases = QStringLiteral("Mark Purchases  as not sent to Ledmoor");
const QString kMarkLayBuys = QStringLiteral("Mark Lay Buy transactions as not sent to Ledmoor");
const QString kResetTransfers = QStringLiteral("Mark all Branch transfers as not transfered and open them");
const QString kOpenPurchases = QStringLiteral("Open all purchase Invoices");
const QString kSpecialPurch = QStringLiteral("Special Purch Fix");
const QString kSpecialLayBuy = QStringLiteral("Special Lay Buy Fix");

// The question each item asks first; none for the checks.
const QHash<QString, QString> kQuestions{
    {kRemoveOpen, QStringLiteral("Are you sure you want to DELETE all open Invoices! (NOT REVERSABLE)")},
    {kRemoveOpenPurchases, QStringLiteral("Are you sure you want to DELETE all Open Purchase orders! (NOT REVERSABLE)")},
    {kMarkSales, QStringLiteral("Are you sure you want to mark all Invoices as not send to Ledmoor! (NOT REVERSABLE)")},
    {kMarkPurchases, QStringLiteral("Are you sure you want to mark all Purchase invoices as not send to Ledmoor! (NOT REVERSABLE)")},
    {kMarkLayBuys, QStringLiteral("Are you sure you want to mark all Lay Buy Transactions as not send to Ledmoor! (NOT REVERSABLE)")},
    {kResetTransfers, QStringLiteral("Mark all Branch stock transfers as not transfered! (NOT REVERSABLE)")},
    {kOpenPurchases, QStringLiteral("Are you sure you want to open all Purchase invoices! (NOT REVERSABLE)")},
    {kSpecialPurch, QStringLiteral("Don't run this if you are not suppose to run this! (NOT REVERSABLE)")},
    {kSpecialLayBuy, QStringLiteral("Are you sure you want to date every completed Lay Buy by its last payment! (NOT REVERSABLE)")},
};

// The runs that reach the head office or the ledger come from outside (setOpener).
const QStringList kLent{kCompare, kFixStock, kSpecialPurch};

} // namespace

// The order here is the order in the menu. The constants above must come first, because the lists
// copy their values when they are set up.
const QStringList TListsMenu::kExtraRuns{kRemoveOpen,  kRemoveOpenPurchases, kCompare,      kFixStock,      kMarkSales,
                                         kMarkPurchases, kMarkLayBuys,       kResetTransfers, kOpenPurchases};
const QStringList TListsMenu::kOneTimeFixes{kSpecialPurch, kSpecialLayBuy};

// Adds one action per caption, in list order, and wires each to MenuItemClick. An item named in
// kLent starts disabled, and setOpener enables it when its run is supplied.
void TListsMenu::addMenuItems(QMenu *menu, const QStringList &captions, int columnBreakBefore)
{
    // With a break at 4, the separator falls between "Fix Stock at HQ" and "Mark POS Invoices as
    // not sent to Ledmoor".
    for (int i = 0; i < captions.size(); ++i) {
        // A menu of one column: the break is a separator.
        if (i == columnBreakBefore)
            menu->addSeparator();
        const QString caption = captions[i];
        QAction *item = menu->addAction(caption);
        item->setObjectName(caption);
        connect(item, &QAction::triggered, this, [this, caption] { MenuItemClick(caption); });
        m_items.insert(caption, item);
        item->setEnabled(!kLent.contains(caption));
    }
}

// The steps go from rights to question to run, so a user who is not admitted is not asked, and a
// No leaves the data untouched.
void TListsMenu::MenuItemClick(const QString &caption)
{
    if (!m_dm.Admit(kScreen, caption, m_prompt))
        return;
    // An item without an entry gives an empty string and runs at once, as the two checks against
    // the head office do.
    const QString question = kQuestions.value(caption);
    if (!question.isEmpty() && !m_prompt.ask(question))
        return;
    RunOrShowError(m_prompt, [&] { runMenuItem(caption); });
}

// Picks the run by caption. The caller has already checked the rights and put the question, so
// this must not be called from elsewhere without them.
void TListsMenu::runMenuItem(const QString &caption)
{
    const QSqlDatabase db = m_dm.database();
    // Lent runs are tried first; "Special Purch Fix" is one of them, although its question is kept
    // in this file.
    if (kLent.contains(caption)) {
        if (const Opener opener = m_openers.value(caption))
            opener(this);
    } else if (caption == kRemoveOpen) {
        // Sales and purchases share one function; the document state tells it which open documents
        // to remove.
        RemoveOpenDocuments(db, DocState::Open, m_prompt);
    } else if (caption == kRemoveOpenPurchases) {
        RemoveOpenDocuments(db, DocState::PurcO, m_prompt);
    } else if (caption == kMarkSales) {
        MarkSalesNotPosted(db);
    } else if (caption == kMarkPurchases) {
        MarkPurchasesNotPosted(db);
    } else if (caption == kMarkLayBuys) {
        MarkLayBuysNotPosted(db);
    } else if (caption == kResetTransfers) {
        ResetTransfers(db);
    } else if (caption == kOpenPurchases) {
        OpenAllPurchases(db);
    } else if (caption == kSpecialLayBuy) {
        // A caption that matches no branch does nothing, so a new item needs its own branch here
        // or a place in kLent.
        FixLayBuyDates(db, m_prompt);
    }
}
