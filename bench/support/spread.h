#pragma once
// The figures every benchmark closes its rounds with: the median and the range it came from.
#include <algorithm>
#include <vector>

struct spread {
    double median = 0, low = 0, high = 0;
};

inline spread spread_of(std::vector<double> v) {
    spread r;
    if (v.empty()) return r;
    std::sort(v.begin(), v.end());
    r.low = v.front();
    r.high = v.back();
    r.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return r;
}

inline double median_of(std::vector<double> v) { return spread_of(std::move(v)).median; }
