// The statistics every test and benchmark reports; their definitions are in Statistics.h.
#include "support/Statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace hamonera::test {

namespace {

// Reduces a set of measurements to its mean, extremes and percentiles. Percentile and Summarize
// sort their own copy, so the caller's order survives, then read ranks through one helper that
// relies on ascending input.
double PercentileOfSorted(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    // Size 0 has returned above, as the unsigned size() - 1 would wrap. Four values at p = 99 give
    // rank 2.97: sorted[2] plus 0.97 of the step to sorted[3].
    const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // At p = 100 below is already the last index; the cap makes the step zero.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (rank - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

}  // namespace

double Mean(const std::vector<double>& values) {
    if (values.empty()) {
        return 0;
    }
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return PercentileOfSorted(values, p);
}

double Median(std::vector<double> values) {
    return Percentile(std::move(values), 50);
}

Summary Summarize(std::vector<double> values) {
    Summary s;
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    s.count = values.size();
    s.min = values.front();
    s.max = values.back();
    s.mean = Mean(values);
    s.median = PercentileOfSorted(values, 50);
    s.p99 = PercentileOfSorted(values, 99);
    return s;
}

}  // namespace hamonera::test
