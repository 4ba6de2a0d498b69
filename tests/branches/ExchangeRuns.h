#pragma once
// Exchange runs in processes of their own (branches_exchange_helper), followed
// line by line, against a branch made for the test, and the invariants of a
// finished send: the head office holds every record exactly once, totals per
// branch equal to the cent, the stock copies (one per item) equal start less
// sold plus what transfers added, and the branch marks exactly what the head
// office holds. Shared by the fault tests on one head-office server and on the
// three-node cluster.

#include "ExchangeFixture.h"
#include "HelperRun.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <random>

inline constexpr int kCodes = 20;
inline constexpr int kStart = 10000;

// The stock code of item i: "I00".."I19".
QString Code(int i);
// How many units of work a run's process ran again after a deadlock.
unsigned long long Retries(const QString &output);
// How many times a run's process went on with another head-office node.
int Switches(const QString &output);

class ExchangeRunsTest : public ::testing::Test, public ExchangeFixture {
protected:
    // hqHostName: the head office's server (empty: the shared head-office test server).
    explicit ExchangeRunsTest(const QString &hqHostName = QString()) : ExchangeFixture(hqHostName) {}

    // A branch's month: documents of one to three lines, a cash-up per ten
    // documents, lay-buy payments; the head office holds a copy of every item.
    void makeBranch(const QSqlDatabase &db, int branchNo, int documents, int payments);

    QString hqHost() const { return helperHq.isEmpty() ? TestServers::get().hqHost : helperHq.at(1); }
    QString hqName() const { return helperHq.isEmpty() ? hqSchema.name() : helperHq.first(); }

    // A run of the helper for the branch (mode "send" or "take"); hqAddresses: the
    // head office's address list for this run (empty: helperHq's, or the shared one).
    QProcess *startHelper(const QString &mode, const QString &branchSchemaName, int branchNo, bool progress = false,
                          const QString &hqAddresses = QString());
    // Runs the helper, killed killAfterMs after it has connected to the branch
    // (when not 0); true when it finished its run.
    bool run(const QString &mode, int killAfterMs, int *kills);
    // Every invariant of a finished send for one branch; transferred: cents the
    // head office's transfers added to the branch's stock copies, by code.
    void checkSent(const QSqlDatabase &db, int branchNo, int documents, int payments,
                   const std::map<QString, qlonglong> &transferred = {});
    // Runs to completion (a few tries: a run may meet what a struck one left locked).
    void finish();

    // For the taking runs: the head office's items, half of them known at the
    // branch (5.00 each); cents: the branch's quantity of each, in cents.
    void makeItemsToTake(std::map<QString, int> &cents);
    // count closed transfers to the branch of ten lines each (numbered on from
    // first), their quantities added to cents.
    void makeTransfers(int first, int count, std::map<QString, int> &cents);
    // Every transfer line raised the branch's stock once (stock equal to cents,
    // lines recorded as taken) and every line and transfer is stamped.
    void checkTaken(const std::map<QString, int> &cents, int lines);

    std::mt19937 random{std::random_device{}()};
    // Schema, host and waits of a head office other than the fixture's, for the helper.
    QStringList helperHq;
};
