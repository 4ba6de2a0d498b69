/*
 * Checks the text form of the connection parameters in both directions: the first test fixes the
 * order of the keywords, the second parses a built string and compares it with what went in. No
 * port is passed in either test, yet both expect 3306.
 */
#include "core/ConnectionString.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionString, KeywordsInOrder)
{
    const auto p = BuildConnectionParams(QStringLiteral("10.0.0.5"), QStringLiteral("vorpell"),
                                         QStringLiteral("root"), QStringLiteral("secret"));
    EXPECT_EQ(BuildConnectionString(p),
              QStringLiteral("Driver={mySQL ODBC 3.51 Driver};Server=10.0.0.5;Port=3306;Option=4;"
                             "Database=vorpell;Uid=root;Pwd=secret"));
}

TEST(ConnectionString, ValuesRoundTripEvenWithSeparatorsInThem)
{
    // Values that a plain split on semicolons or braces would tear apart: "a;Uid=root" must not
    // replace the user name. The null QString compares equal to an empty one.
    const QString nasty[] = {QStringLiteral("pa;ss"), QStringLiteral("{x}}"), QStringLiteral(" lead"),
                             QStringLiteral("a;Uid=root"), QStringLiteral("}"), QString()};
    for (const QString &pw : nasty) {
        const auto p = BuildConnectionParams(QStringLiteral("host"), QStringLiteral("db"),
                                             QStringLiteral("user"), pw);
        const auto back = ParseConnectionString(BuildConnectionString(p));
        EXPECT_EQ(back.pwd, pw);
        EXPECT_EQ(back.uid, QStringLiteral("user")) << pw.toStdString();
        EXPECT_EQ(back.server, QStringLiteral("host"));
        EXPECT_EQ(back.database, QStringLiteral("db"));
        EXPECT_EQ(back.port, 3306);
    }
}

} // namespace
