/*
 * Checks how the HQ Address setting is read into a list of hosts and ports, and how ping results
 * for such a list are put into words. A setting is either read whole, in the order typed, or
 * refused with a reason that quotes or counts the offending entry. Both outcomes are flattened to
 * one string so that a table of cases can compare them. The ping tests build their results by
 * hand, so they send nothing over the network.
 */
#include "core/HqAddresses.h"
#include "core/Ping.h"

#include <gtest/gtest.h>

namespace {

// host:port of each address read, or "refused: <first words of the reason>".
QString Read(const QString &setting)
{
    const Refusable<QList<HqAddress>> r = ReadHqAddresses(setting);
    // An accepted list never starts with "refused: ", so a case that expects a refusal cannot pass
    // on a list that was read.
    if (!r)
        return QStringLiteral("refused: ") + r.refusal();
    QStringList parts;
    for (const HqAddress &a : *r)
        parts << QStringLiteral("%1:%2").arg(a.host).arg(a.port);
    return parts.join(QLatin1Char(','));
}

TEST(HqAddresses, OneAddressOrAListEachWithAnOptionalPort)
{
    // An entry without a port gets 3306, and 1 and 65535 are the ends of the port range. A bare
    // "::1" is taken whole as the host; an IPv6 address with a port needs brackets, which are not
    // part of the host read.
    const struct {
        const char *setting;
        const char *read;
    } cases[] = {
        {"10.0.0.5", "10.0.0.5:3306"},
        {" 10.0.0.5 ", "10.0.0.5:3306"}, // as typed, blanks around it
        {"localhost", "localhost:3306"},
        {"10.0.0.5,10.0.0.6,10.0.0.7", "10.0.0.5:3306,10.0.0.6:3306,10.0.0.7:3306"},
        {"10.0.0.5, 10.0.0.6:3307 ,10.0.0.7:1", "10.0.0.5:3306,10.0.0.6:3307,10.0.0.7:1"},
        {"10.0.0.5:3306,10.0.0.5:3307", "10.0.0.5:3306,10.0.0.5:3307"}, // two servers of one machine
        {"::1", "::1:3306"},
        {"[::1]:3310,127.0.0.1", "::1:3310,127.0.0.1:3306"},
        {"127.0.0.1:65535", "127.0.0.1:65535"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Read(QString::fromLatin1(c.setting)).toStdString(), c.read) << c.setting;
}

TEST(HqAddresses, ABadListIsRefusedSayingWhichEntryAndWhy)
{
    const struct {
        const char *setting;
        const char *says;
    } cases[] = {
        {"", "No HQ Address in setup!"},
        {"10.0.0.5,,10.0.0.6", "The HQ Address has an empty entry (number 2 of 3)"},
        {"10.0.0.5,", "The HQ Address has an empty entry (number 2 of 2)"},
        {" , 10.0.0.6", "The HQ Address has an empty entry (number 1 of 2)"},
        {"10.0.0.5 10.0.0.6", "The HQ Address \"10.0.0.5 10.0.0.6\" holds a blank"},
        {"10.0.0.5:", "The HQ Address \"10.0.0.5:\" has a bad port"},
        {"10.0.0.5:0", "The HQ Address \"10.0.0.5:0\" has a bad port"},
        {"10.0.0.5:65536", "The HQ Address \"10.0.0.5:65536\" has a bad port"},
        {"10.0.0.5:33o6", "The HQ Address \"10.0.0.5:33o6\" has a bad port"},
        {"10.0.0.5:-1", "The HQ Address \"10.0.0.5:-1\" has a bad port"},
        {"[::1]x", "The HQ Address \"[::1]x\" has a bad port"},
        {"[::1", "The HQ Address \"[::1\" opens a \"[\""},
        {":3306", "The HQ Address \":3306\" names no host"},
        {"10.0.0.5,hq-two.invalid", "The HQ Address \"hq-two.invalid\" cannot be found"},
        {"10.0.0.5,10.0.0.5", "The HQ Address names \"10.0.0.5\" twice"},
        {"10.0.0.5,10.0.0.6,10.0.0.5:3306", "The HQ Address names one server twice: \"10.0.0.5\" and \"10.0.0.5:3306\""},
        {"127.0.0.1,localhost", "The HQ Address names one server twice: \"127.0.0.1\" and \"localhost\""},
    };
    for (const auto &c : cases) {
        const QString read = Read(QString::fromLatin1(c.setting));
        // Only the start of the reason is compared, so its wording may go on after the text in the
        // table.
        EXPECT_TRUE(read.startsWith(QStringLiteral("refused: ") + QString::fromLatin1(c.says))) << c.setting << ": " << read.toStdString();
    }
}

TEST(HqAddresses, PingMessageIsTheOneServerTextForOneAddressAndALineForEachOfSeveral)
{
    const QString one = QStringLiteral("Hq Ping returned 4 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds");
    // With one address the text leaves out both the address and whether its database answers,
    // although the flag is false here.
    EXPECT_EQ(PingMessage(QList<AddressPing>{{QStringLiteral("10.0.0.5"), 4, false}}), one);
    EXPECT_EQ(PingMessage(QList<AddressPing>{}), QStringLiteral("Hq Ping returned 0 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds"));
    const QList<AddressPing> three{{QStringLiteral("10.0.0.5"), 5, true}, {QStringLiteral("10.0.0.6:3307"), 0, false},
                                   {QStringLiteral("10.0.0.7"), 4, true}};
    EXPECT_EQ(PingMessage(three),
              QStringLiteral("10.0.0.5: Hq Ping returned 5 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds; its database answers\n"
                             "10.0.0.6:3307: Hq Ping returned 0 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds; its database does not answer\n"
                             "10.0.0.7: ") + one + QStringLiteral("; its database answers"));
    // The highest count of the three (5, 0 and 4), not their sum.
    EXPECT_EQ(BestReplies(three), 5);
}

} // namespace
