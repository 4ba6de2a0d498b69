#pragma once
// The head-office reachability test: echo requests, counting the answers that
// carry data back. Sent through an unprivileged ICMP socket where the kernel
// allows it, else a raw socket (as root), else the system's ping program.

#include "HqAddresses.h"

#include <QList>
#include <QString>

#include <functional>

struct PingSettings {
    int count = 5;
    int dataBytes = 1024;
    int timeoutMs = 3000;
};

// Replies received (0 to count). between runs after each request (pending window events).
int PingHost(const QString &address, const PingSettings &settings = {}, const std::function<void()> &between = {});

// "Hq Ping returned N / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds"
QString PingMessage(int replies);

// The reachability test of every head-office address.
struct AddressPing {
    QString address; // the entry as written in the list
    int replies = 0;
    bool databaseAnswers = false; // its database server greeted a connection
};

// True when a server on host:port greets a new connection within the time (a
// database server that is stopped, paused or gone does not).
bool DatabaseAnswers(const QString &host, int port, int timeoutMs = 3000);
// Echo requests to each address in turn; of several, each one's database too.
QList<AddressPing> PingAddresses(const QList<HqAddress> &addresses, const PingSettings &settings = {},
                                 const std::function<void()> &between = {});
// One address: the one-server text above. Several: a line for each, named, with
// whether its database answers.
QString PingMessage(const QList<AddressPing> &pings);
// The count the runs go by: the best of the addresses (a run goes on with the
// next when one does not answer).
int BestReplies(const QList<AddressPing> &pings);
