#pragma once

#include <algorithm>
#include <vector>

namespace hamonera::bench {

// The median, 99th percentile and largest of a set of timings.
struct Spread {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) {
        return s;
    }
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    s.max = v.back();
    return s;
}

}  // namespace hamonera::bench
