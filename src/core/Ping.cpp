/*
 * Tests whether the servers can be reached, by ICMP echo and, when there are several addresses,
 * also by waiting for the database's greeting. PingAddresses goes through the list and calls
 * PingHost for each; PingHost uses an ICMP socket if it can get one and otherwise the system's
 * ping program. Failures of any kind lower the count or give false, and none is reported as an
 * error. The calls block, so between is called after each attempt to let the caller do something
 * in the meantime.
 */
#include "Ping.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// Takes the first IPv4 address of the name. The hint for AF_INET is what makes the copy into a
// sockaddr_in valid.
bool resolve(const QString &address, sockaddr_in *out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(address.toUtf8().constData(), nullptr, &hints, &res) != 0 || !res)
        return false;
    std::memcpy(out, res->ai_addr, sizeof(sockaddr_in));
    freeaddrinfo(res);
    return true;
}

// The Internet checksum: the 16-bit words are added in network order, the carries are folded back
// in, and the result is inverted. The bytes 08 00 00 01 add up to 0x0801 and give 0xf7fe.
quint16 checksum(const unsigned char *data, size_t len)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += static_cast<quint32>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (len % 2)
        sum += static_cast<quint32>(data[len - 1] << 8);
    // Repeated because a fold can carry again; 0x1fffe becomes 0xffff.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<quint16>(~sum);
}

// One echo over an open ICMP socket; true when a reply with data came back in time.
bool echo(int fd, bool raw, const sockaddr_in &to, quint16 id, quint16 seq, const PingSettings &s)
{
    std::vector<unsigned char> packet(sizeof(icmphdr) + static_cast<size_t>(s.dataBytes));
    auto *hdr = reinterpret_cast<icmphdr *>(packet.data());
    hdr->type = ICMP_ECHO;
    hdr->code = 0;
    hdr->un.echo.id = htons(id);
    hdr->un.echo.sequence = htons(seq);
    for (size_t i = sizeof(icmphdr); i < packet.size(); ++i)
        packet[i] = static_cast<unsigned char>(i);
    // The checksum field must be zero while the sum is taken, which it is because the vector
    // starts out zeroed.
    const quint16 sum = checksum(packet.data(), packet.size());
    hdr->checksum = htons(sum);
    if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    // The extra bytes leave room for the IP header that a raw socket puts in front, at most 60
    // bytes.
    std::vector<unsigned char> buf(packet.size() + 128);
    while (timer.elapsed() < s.timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        // The wait is for what is left of the time, so skipped packets do not start it over.
        if (poll(&p, 1, static_cast<int>(s.timeoutMs - timer.elapsed())) <= 0)
            return false;
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            continue;
        size_t offset = 0;
        // The low four bits of the first byte give the IP header's length in 32-bit words: 5 means
        // 20 bytes. A datagram ICMP socket delivers the packet without that header.
        if (raw)
            offset = static_cast<size_t>((buf[0] & 0x0f) * 4);
        if (static_cast<size_t>(n) < offset + sizeof(icmphdr))
            continue;
        const auto *reply = reinterpret_cast<const icmphdr *>(buf.data() + offset);
        // a raw socket also sees other processes' packets (and our own request on loopback)
        if (reply->type != ICMP_ECHOREPLY || ntohs(reply->un.echo.sequence) != seq)
            continue;
        // Checked on raw sockets only: on a datagram socket the Linux kernel puts in an identifier
        // of its own, so the one set above does not come back.
        if (raw && ntohs(reply->un.echo.id) != id)
            continue;
        // A bare header does not count, so dataBytes must be above 0 for any reply to be accepted.
        return static_cast<size_t>(n) > offset + sizeof(icmphdr); // the reply carries data
    }
    return false;
}

// Starts the program once per echo, so that between gets its turn after each. Without a ping
// program the count is 0.
int pingProgram(const QString &address, const PingSettings &s, const std::function<void()> &between)
{
    const QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (ping.isEmpty())
        return 0;
    int replies = 0;
    for (int i = 0; i < s.count; ++i) {
        QProcess p;
        // ping is given whole seconds, rounded up: 3000 ms gives 3 and 2500 ms also gives 3.
        p.start(ping, {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
                       QString::number((s.timeoutMs + 999) / 1000), QStringLiteral("-s"), QString::number(s.dataBytes),
                       address});
        // The two extra seconds let ping reach its own time limit and exit by itself first.
        if (p.waitForFinished(s.timeoutMs + 2000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            ++replies;
        if (between)
            between();
    }
    return replies;
}

} // namespace

int PingHost(const QString &address, const PingSettings &s, const std::function<void()> &between)
{
    sockaddr_in to{};
    if (address.trimmed().isEmpty() || !resolve(address.trimmed(), &to))
        return 0;
    bool raw = false;
    // Linux can allow this kind of socket to ordinary users, while the raw one needs special
    // rights; hence the order.
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0)
        return pingProgram(address.trimmed(), s, between);
    const auto id = static_cast<quint16>(getpid() & 0xffff);
    int replies = 0;
    for (int i = 0; i < s.count; ++i) {
        // Each attempt has its own sequence number, from 1, so a late reply to one is not counted
        // for the next.
        if (echo(fd, raw, to, id, static_cast<quint16>(i + 1), s))
            ++replies;
        if (between)
            between();
    }
    close(fd);
    return replies;
}

// The figures 5, 1044 and 3000 are part of the text and do not follow PingSettings; change them
// together with the settings used.
QString PingMessage(int replies)
{
    return QStringLiteral("Hq Ping returned %1 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds")
        .arg(replies);
}

bool DatabaseAnswers(const QString &host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &res) != 0 || !res)
        return false;
    // The clock starts after the name lookup, whose duration timeoutMs does not limit. Of the
    // addresses found, only the first is tried.
    QElapsedTimer timer;
    timer.start();
    bool greeted = false;
    // Non-blocking, so that connect returns at once and the waiting is done by poll, which has a
    // time limit.
    const int fd = socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        // The server speaks first: its greeting is what tells a working server
        // from a port the kernel still accepts for a stopped one.
        if (::connect(fd, res->ai_addr, res->ai_addrlen) == 0 || errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            // Becoming writable only means the attempt is over; SO_ERROR tells whether it
            // succeeded.
            if (poll(&p, 1, timeoutMs) > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
                pollfd in{fd, POLLIN, 0};
                // Connecting and greeting share one time limit: after 1200 of 3000 ms, 1800
                // remain. At least 1 ms is given, since a negative value would make poll wait
                // without end.
                const int left = std::max<int>(1, timeoutMs - static_cast<int>(timer.elapsed()));
                char byte = 0;
                // A closed connection also makes the socket readable, but recv then returns 0
                // instead of the one byte.
                greeted = poll(&in, 1, left) > 0 && recv(fd, &byte, 1, 0) == 1;
            }
        }
        close(fd);
    }
    freeaddrinfo(res);
    return greeted;
}

QList<AddressPing> PingAddresses(const QList<HqAddress> &addresses, const PingSettings &settings,
                                 const std::function<void()> &between)
{
    QList<AddressPing> pings;
    for (const HqAddress &a : addresses) {
        AddressPing p;
        p.address = a.entry;
        p.replies = PingHost(a.host, settings, between);
        // One server is tested as it always was; of a cluster's nodes each is also
        // asked whether its database works (a node stopped on a working machine
        // still answers echo requests).
        if (addresses.size() > 1) {
            p.databaseAnswers = DatabaseAnswers(a.host, a.port, settings.timeoutMs);
            if (between)
                between();
        }
        pings << p;
    }
    return pings;
}

QString PingMessage(const QList<AddressPing> &pings)
{
    // With a single address the database was not asked, so the plain message is used. An empty
    // list reads as 0 replies.
    if (pings.size() <= 1)
        return PingMessage(pings.isEmpty() ? 0 : pings.first().replies);
    QStringList lines;
    for (const AddressPing &p : pings)
        lines << QStringLiteral("%1: %2; its database %3").arg(p.address, PingMessage(p.replies),
                                                                p.databaseAnswers ? QStringLiteral("answers")
                                                                                  : QStringLiteral("does not answer"));
    return lines.join(QLatin1Char('\n'));
}

// One node that answers well is enough: replies of 0, 5 and 2 give 5. An empty list gives 0.
int BestReplies(const QList<AddressPing> &pings)
{
    int best = 0;
    for (const AddressPing &p : pings)
        best = std::max(best, p.replies);
    return best;
}
