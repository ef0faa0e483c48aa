// The one definition of each statistic that the tests and the benchmarks report.
#include "support/Statistics.h"

#include <gtest/gtest.h>

namespace hamonera::test {
namespace {

TEST(Statistics, MedianIsTheMiddleValueOrTheMeanOfTheTwoMiddleOnes) {
    EXPECT_EQ(Median({3, 1, 2}), 2);
    // An even count averages the middle pair of the sorted values: (2 + 3) / 2.
    EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(Median({7}), 7);
}

TEST(Statistics, PercentileReadsBetweenTheNearestRanks) {
    const std::vector<double> v{10, 20, 30, 40, 50};
    EXPECT_EQ(Percentile(v, 0), 10);
    EXPECT_EQ(Percentile(v, 100), 50);
    EXPECT_EQ(Percentile(v, 50), 30);
    // The rank is 0.9 * (5 - 1) = 3.6, so the result lies 0.6 of the way from 40 to 50.
    EXPECT_DOUBLE_EQ(Percentile(v, 90), 46);
    EXPECT_DOUBLE_EQ(Percentile({1, 2}, 99), 1.99);
}

TEST(Statistics, SummaryAgreesWithEachStatisticAlone) {
    // Out of order, so the minimum, median and percentile can't rely on sorted input.
    const std::vector<double> v{5, 1, 4, 2, 3, 9};
    const Summary s = Summarize(v);
    EXPECT_EQ(s.count, 6u);
    EXPECT_EQ(s.min, 1);
    EXPECT_EQ(s.max, 9);
    EXPECT_EQ(s.mean, Mean(v));
    EXPECT_EQ(s.mean, 4);
    EXPECT_EQ(s.median, Median(v));
    EXPECT_EQ(s.p99, Percentile(v, 99));
}

// With no values there is no first element or divisor, so empty input must be handled before any
// indexing or division.
TEST(Statistics, AnEmptySetGivesZeros) {
    const Summary s = Summarize({});
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.min, 0);
    EXPECT_EQ(s.max, 0);
    EXPECT_EQ(s.mean, 0);
    EXPECT_EQ(s.median, 0);
    EXPECT_EQ(Median({}), 0);
    EXPECT_EQ(Percentile({}, 99), 0);
}

}  // namespace
}  // namespace hamonera::test
