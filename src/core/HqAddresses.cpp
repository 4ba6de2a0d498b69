/*
 * Turns the setting text into a checked address list, or into a refusal at the first entry that
 * fails. ReadHqAddresses cuts the text at commas, and each entry then passes the blank test,
 * SplitEntry and Resolve before it joins the list. The resolved numbers only prove that the host
 * exists and expose duplicates; the caller gets the host as it was written, in the order given.
 */
#include "HqAddresses.h"

#include <QHash>
#include <QStringList>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

const QString kExample = QStringLiteral("10.0.0.5,10.0.0.6,10.0.0.7");

Refusal BadPort(const QString &entry)
{
    return Refusal{QStringLiteral("The HQ Address \"%1\" has a bad port: write it after a colon as a number from 1 to 65535 "
                                  "(as in 10.0.0.5:3306).").arg(entry)};
}

// "host", "host:port", "[v6]" or "[v6]:port"; an address with several colons and
// no brackets is an IPv6 address without a port.
Refusable<HqAddress> SplitEntry(const QString &entry)
{
    // The port keeps its default of 3306 unless the entry brings one.
    HqAddress a;
    a.entry = entry;
    QString portText;
    bool hasPort = false;
    if (entry.startsWith(QLatin1Char('['))) {
        const qsizetype close = entry.indexOf(QLatin1Char(']'));
        if (close < 0)
            return Refusal{QStringLiteral("The HQ Address \"%1\" opens a \"[\" it never closes.").arg(entry)};
        // For "[fe80::5]:3306" the bracket closes at index 8, so mid(1, 7) gives "fe80::5" and the
        // rest is ":3306".
        a.host = entry.mid(1, close - 1);
        const QString rest = entry.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return BadPort(entry);
            hasPort = true;
            portText = rest.mid(1);
        }
    } else if (entry.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        a.host = entry.left(colon);
        hasPort = true;
        portText = entry.mid(colon + 1);
    } else {
        a.host = entry;
    }
    // Catches entries such as ":3306" and "[]:3306".
    if (a.host.isEmpty())
        return Refusal{QStringLiteral("The HQ Address \"%1\" names no host.").arg(entry)};
    if (hasPort) {
        // Digits are tested one by one because toInt would also take a sign, as in "+80". Five
        // characters at most keep the number far inside an int.
        bool digits = !portText.isEmpty() && portText.size() <= 5;
        for (const QChar c : portText)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // 0 stands for "not a number" and fails the range test below, so one refusal serves both
        // cases.
        const int port = digits ? portText.toInt() : 0;
        if (port < 1 || port > 65535)
            return BadPort(entry);
        a.port = port;
    }
    return a;
}

// The host's addresses as numbers ("10.0.0.5", "fe80::5"); empty when it does not resolve.
QStringList Resolve(const QString &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &res) != 0 || !res)
        return {};
    QStringList found;
    for (const addrinfo *i = res; i; i = i->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        // The address sits at a different place in each family's structure, so the family picks
        // the cast. The pointer is used only after the family test below.
        const void *where = i->ai_family == AF_INET6
            ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(i->ai_addr)->sin6_addr)
            : static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(i->ai_addr)->sin_addr);
        if ((i->ai_family == AF_INET || i->ai_family == AF_INET6) && inet_ntop(i->ai_family, where, text, sizeof text))
            found << QString::fromLatin1(text);
    }
    // The texts are copies, so the resolver's list can go.
    freeaddrinfo(res);
    return found;
}

bool HoldsBlank(const QString &text)
{
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    return false;
}

} // namespace

Refusable<QList<HqAddress>> ReadHqAddresses(const QString &setting)
{
    if (setting.trimmed().isEmpty())
        return Refusal{QStringLiteral("No HQ Address in setup!")};
    // Empty parts are kept: "a,,b" gives three entries, and the second is refused as number 2 of
    // 3.
    const QStringList entries = setting.split(QLatin1Char(','));
    QList<HqAddress> addresses;
    QHash<QString, QString> servers; // "address port" -> the entry that named it
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString entry = entries.at(i).trimmed();
        if (entry.isEmpty())
            return Refusal{QStringLiteral("The HQ Address has an empty entry (number %1 of %2): separate the head office's "
                                          "addresses with one comma each, as in %3.").arg(i + 1).arg(entries.size()).arg(kExample)};
        if (HoldsBlank(entry))
            return Refusal{QStringLiteral("The HQ Address \"%1\" holds a blank: write the addresses without blanks, separated "
                                          "by commas, as in %2.").arg(entry, kExample)};
        const Refusable<HqAddress> a = SplitEntry(entry);
        if (!a)
            return Refusal{a.refusal()};
        QStringList resolved = Resolve(a->host);
        // A repeated address would meet its own key in the loop below and be refused as a second
        // mention.
        resolved.removeDuplicates();
        if (resolved.isEmpty())
            return Refusal{QStringLiteral("The HQ Address \"%1\" cannot be found: the name \"%2\" does not resolve to an "
                                          "address. Check it, or give the server's IP address.").arg(entry, a->host)};
        for (const QString &r : resolved) {
            const QString key = r + QLatin1Char(' ') + QString::number(a->port);
            const auto earlier = servers.constFind(key);
            if (earlier != servers.constEnd() && *earlier != entry)
                return Refusal{QStringLiteral("The HQ Address names one server twice: \"%1\" and \"%2\". Give each "
                                              "head-office server once.").arg(*earlier, entry)};
            if (earlier != servers.constEnd())
                return Refusal{QStringLiteral("The HQ Address names \"%1\" twice. Give each head-office server once.").arg(entry)};
            servers.insert(key, entry);
        }
        addresses << *a;
    }
    return addresses;
}
