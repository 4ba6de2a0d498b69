#pragma once
// "Send Transactions to HQ": a branch's closed documents, cash-ups and lay-buy
// payments copied into the head office's database, each record in a head-office
// transaction of its own (on a cluster, documents up to kSendGroup to a
// transaction) and marked sent (SyncHQ) at the branch after its commit
// (documents are read and marked a hundred at a time).
//
// Every copy is idempotent, so a record whose mark was lost (the run killed or
// the link dropped between the head office's commit and the branch's mark) is
// simply sent again by the next run. Every copy carries the sending branch and
// the record's number there (SourceBranch, SourceNr, unique together), by which
// a resend finds its earlier copy and replaces it (a document after giving back
// the stock its lines took). Document numbers identify nothing at the head
// office: documents of different kinds share them, and the head office's own
// orders carry the number of the requisition they were made from. A document
// copy made before documents carried the key is found once by its number, the
// branch and its kind, and replaced by a keyed copy. Nothing is marked that the
// head office does not hold.

#include "HqLink.h"

#include <QStringList>

#include <functional>

class Prompt;

// Documents sent in one head-office transaction, at most, when the head office is
// a cluster: each commit there waits for the other nodes' certification, which
// the group shares. A group is wholly there or not at all. To one server each
// document goes in a transaction of its own.
constexpr int kSendGroup = 10;

struct SendReport {
    bool ran = false; // false: refused or stopped before connecting
    int documents = 0;
    int cashUps = 0;
    int payments = 0;
    int waiting = 0;      // goods received notes left for their own exchange
    QStringList skipped;  // records left unsent (or orders left uncollected), each with its reason
    QStringList notes;    // records sent or collected that the run has something to say about
    int nodeSwitches = 0; // times the run went on with another head-office node
};

// What the exchange of a goods received note did in its head-office transaction:
// sent (committed and marked), or nothing written and left unsent; note, when
// not empty, is listed at the end of the run.
struct GoodsReceivedSent {
    bool sent = true;
    QString note;
};

// Steps of the requisition and order exchange, called with the head office's
// connection open: the first inside a goods received note's transaction, the
// second after the payments. Without the first, goods received notes stay
// unsent (counted in SendReport::waiting).
struct OrderExchange {
    std::function<GoodsReceivedSent(const QSqlDatabase &local, const QSqlDatabase &hq, qlonglong documentNr)> goodsReceived;
    std::function<void(const QSqlDatabase &local, const QSqlDatabase &hq, SendReport &report)> orders;
};

SendReport SendToHeadOffice(const ExchangeSite &site, HqLink &link, Prompt &prompt, const OrderExchange &exchange = {});

// The head office's copy of this branch's stock item with the code, and its
// quantity; made from the branch's own item when missing, and made afresh when
// there are several. Runs inside the caller's head-office transaction.
struct HqStockCopy {
    qlonglong nr = 0;
    QString qty; // exact decimal text
};
HqStockCopy FindHqBranchStock(const QSqlDatabase &local, const QSqlDatabase &hq, int branchNo, const QString &code,
                              int today);
