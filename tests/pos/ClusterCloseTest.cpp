// Tills of the head office on different nodes of its cluster closing sales at the
// same moment. Each node locks the counter row only for its own sessions: two
// tills take the same next number, and the cluster refuses the second commit (a
// certification conflict, a deadlock error at the commit or at the statement
// after the other node's write arrived). The close runs again and takes the
// next number: every number once, none skipped, no stock update lost.
#include "ConcurrentClose.h"

#include "core/UnitOfWork.h"
#include "support/TestCluster.h"
#include "support/TestSchema.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(ClusterClose, TillsOnDifferentNodesGetUniqueGapFreeNumbers)
{
    const TestCluster &cluster = TestCluster::get();
    TestSchema schema(cluster.nodes.at(0));
    const unsigned long long before = g_deadlockRetries;
    CloseSalesAtOnce(schema, {cluster.nodes.at(0), cluster.nodes.at(1)}, 200);
    ExpectEveryNumberOnceAndStockExact(schema, 2 * 200);
    const unsigned long long retries = g_deadlockRetries - before;
    std::printf("two tills on two nodes, 400 sales: %llu units of work run again after a conflict\n", retries);
    EXPECT_GT(retries, 0u) << "no conflict met: the test tested no retry";
}

} // namespace
