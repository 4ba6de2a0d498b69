#pragma once
// Workstations closing sales at the same moment, each on a connection of its
// own (to one server, or to different nodes of a cluster), and the checks that
// every number was handed out once, without gaps, and no stock update was lost.

#include <QString>
#include <QStringList>

class TestSchema;

// One workstation per host, each closing salesEach sales of two lines on items
// chosen so that they cross each other's stock rows. The schema's stock gets
// its items first. Fails the test on any error.
void CloseSalesAtOnce(const TestSchema &schema, const QStringList &hosts, int salesEach);

// The checks, read on the schema's own server.
void ExpectEveryNumberOnceAndStockExact(const TestSchema &schema, int total);
