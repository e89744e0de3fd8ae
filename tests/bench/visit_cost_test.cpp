#include <gtest/gtest.h>

#include "visit_cost.h"

namespace {

TEST(VisitCost, WhatARecordAddsLeavesTheFixedCostOutAndNeedsMoreRecords)
{
    // 3,000 records cost 1.0 s and 30,000 records 2.35 s: 50 us a record
    // more, where the larger visit alone would say 78 us.
    EXPECT_DOUBLE_EQ(*PerExtraRecord(2.35, 30000, 1.0, 3000), 1.35 / 27000);
    // A memory that shrank gives a negative cost, not none.
    EXPECT_DOUBLE_EQ(*PerExtraRecord(90, 30000, 100, 3000), -10.0 / 27000);
    EXPECT_FALSE(PerExtraRecord(2.0, 3000, 1.0, 3000));
    EXPECT_FALSE(PerExtraRecord(2.0, 1000, 1.0, 3000));
    // A figure the smaller visit could not give (-1) is not a cost of 0.
    EXPECT_FALSE(PerExtraRecord(2.0, 30000, -1, 3000));
}

TEST(VisitCost, OutputValueTakesTheWholeNameAndTheValueBeforeTheLoad)
{
    const QByteArray out = "results_OK:I 10\n"
                           "results_OK 3\n"
                           "visit_program_cpu_s 1.250 load 7.50\n"
                           "visit_peak_rss_mb -1.0\n"
                           "visit_server_cpu_s n/a\n";
    EXPECT_EQ(OutputValue(out, "results_OK"), 3.0);
    EXPECT_EQ(OutputValue(out, "results_OK:I"), 10.0);
    EXPECT_EQ(OutputValue(out, "visit_program_cpu_s"), 1.25);
    EXPECT_EQ(OutputValue(out, "visit_peak_rss_mb"), -1.0);
    EXPECT_FALSE(OutputValue(out, "visit_server_cpu_s"));
    EXPECT_FALSE(OutputValue(out, "visit_program_cpu"));
    EXPECT_FALSE(OutputValue(QByteArray(), "results_OK"));
}

TEST(VisitCost, LoadOfLastMinute)
{
    EXPECT_EQ(LoadOfLastMinute("16.42 9.03 4.10 12/400 4242\n"), 16.42);
    EXPECT_FALSE(LoadOfLastMinute(""));
}

} // namespace
