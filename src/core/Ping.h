#pragma once
// The head-office reachability test: echo requests, counting the answers that
// carry data back. Sent through an unprivileged ICMP socket where the kernel
// allows it, else a raw socket (as root), else the system's ping program.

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
