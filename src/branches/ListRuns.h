#pragma once
// The runs of the lists window that change records in bulk.

#include <QSqlDatabase>

class Prompt;

// Ages every open lay-buy by one bucket: 90 days moves to 120 (replacing it),
// else 60 to 90, else 30 to 60, else the amount outstanding after the deposit
// is added to 30 days. One unit of work: a run stopped part-way changes
// nothing, and a payment taken meanwhile at a till waits for it. Progress
// "Aging Lay Buys". Returns how many lay-buys were aged. Raises DatabaseError.
int AgeLayBuys(const QSqlDatabase &db, Prompt &prompt);
