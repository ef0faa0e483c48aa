#pragma once

// The statistics every test and benchmark reports, each defined once. Over n values sorted
// ascending, v[0] .. v[n-1]:
//   min, max      v[0] and v[n-1];
//   mean          their sum divided by n;
//   percentile p  (0 to 100) read between the two nearest ranks: at rank r = p / 100 * (n - 1),
//                 v[floor r] plus the fraction of r past it times the step to v[floor r + 1];
//                 so the 0th is the min and the 100th the max;
//   median        the 50th percentile: the middle value, or the mean of the two middle values
//                 when n is even.
// An empty set gives 0 for each.

#include <cstddef>
#include <vector>

namespace hamonera::test {

double Mean(const std::vector<double>& values);
double Percentile(std::vector<double> values, double p);
double Median(std::vector<double> values);

// All of them at once, over one sort.
struct Summary {
    std::size_t count = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double median = 0;
    double p99 = 0;
};
Summary Summarize(std::vector<double> values);

}  // namespace hamonera::test
