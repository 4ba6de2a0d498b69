#pragma once
// Runs a unit of work a person asked for (closing a sale, taking a payment) and
// tells what the server did to it in their words: run again after a deadlock (the
// server rolled it back), and a lost connection or another till's lock reported
// as what happened to their work.

#include "Errors.h"

#include <QRandomGenerator>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <utility>

struct UnitOfWorkTexts {
    QString lost;      // the connection went before the commit: nothing was saved
    QString maybeDone; // the connection went during the commit: it may have been saved
    QString held;      // a record it needs is held by another till or window (or
                       // another node's writes to it kept winning every attempt)
    QString other;     // any other refusal, "%1" the server's text; empty: the server's text alone
};

// How many units of work this process has run again after a deadlock (the fault
// tests report it).
inline std::atomic<unsigned long long> g_deadlockRetries{0};

// Before the next attempt after a deadlock: a random while that grows with the
// attempts (up to 0.4 s), so the victims of one deadlock do not meet again in step.
inline void DeadlockBackoff(int attempt)
{
    const int bound = std::min(10 << std::min(attempt, 6), 400);
    QThread::msleep(QRandomGenerator::global()->bounded(bound));
}

// How many times a unit of work is tried before a deadlock is reported.
inline constexpr int kDeadlockAttempts = 8;

// Runs fn (one unit of work of its own) again, up to eight attempts, as long as
// it fails with an error that `again` says the next attempt may not meet; other
// errors pass through.
template <typename Fn, typename Again>
auto RetryUnitOfWork(Fn fn, Again again)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return fn();
        } catch (const DatabaseError &e) {
            if (!again(e) || attempt >= kDeadlockAttempts)
                throw;
            ++g_deadlockRetries;
            DeadlockBackoff(attempt);
        }
    }
}

// Runs fn (one unit of work of its own) again when the server chose it as a
// deadlock's victim and rolled it back, up to eight attempts; other errors pass
// through. On a cluster a unit that lost to another node's write (a
// certification conflict, at its commit or at any statement after the other
// node's write reached this one) fails the same way and is run again the same way.
template <typename Fn>
auto RetryAfterDeadlock(Fn fn)
{
    return RetryUnitOfWork(std::move(fn), [](const DatabaseError &e) { return e.retryable(); });
}

template <typename Fn>
auto RunUnitOfWork(Fn fn, const UnitOfWorkTexts &texts)
{
    try {
        return RetryAfterDeadlock(std::move(fn));
    } catch (const DatabaseError &e) {
        if (e.connectionLost() && e.duringCommit())
            throw DatabaseError(texts.maybeDone, e.code(), true);
        if (e.connectionLost())
            throw DatabaseError(texts.lost, e.code());
        // Still losing after every attempt (on a cluster, another node writing the
        // same rows without a pause): as busy as a lock held elsewhere.
        if (e.lockWaitTimeout() || e.retryable())
            throw DatabaseError(texts.held, e.code());
        if (!texts.other.isEmpty())
            throw DatabaseError(texts.other.arg(e.message()), e.code());
        throw;
    }
}
