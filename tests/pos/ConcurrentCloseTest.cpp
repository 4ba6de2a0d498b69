// Several workstations closing sales at the same moment against one server.
#include "ConcurrentClose.h"

#include "support/TestSchema.h"

#include <gtest/gtest.h>

namespace {

TEST(ConcurrentClose, EveryNumberOnceAndNoLostStockUpdate)
{
    TestSchema schema;
    CloseSalesAtOnce(schema, QStringList(4, schema.host()), 250);
    ExpectEveryNumberOnceAndStockExact(schema, 4 * 250);
}

} // namespace
