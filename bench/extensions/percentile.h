#pragma once
// The p-th quantile (0..1) of a run's figures, nearest rank: what the extension benchmarks print.

#include <algorithm>
#include <vector>

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}
