#pragma once
// "Stock from HQ": the closed transfers the head office made for this branch,
// applied to the branch's own stock file. Each line is applied in one branch
// transaction that also records the head-office line as applied
// (transfertaken_db), then stamped at the head office; a line the branch has
// recorded is never applied again, whatever happened to its stamp, until the head
// office resets it ("Mark all Branch transfers as not transfered and open them"
// raises its Generation): then it is applied once more, and once only. A transfer
// whose lines are all applied is stamped as taken.

#include "HqLink.h"

class Prompt;

struct TakeReport {
    bool ran = false;
    int transfers = 0; // stamped as taken
    int lines = 0;     // applied to the branch's stock by this run
    int nodeSwitches = 0; // times the run went on with another head-office node
};

TakeReport TakeStockFromHeadOffice(const ExchangeSite &site, HqLink &link, Prompt &prompt);
