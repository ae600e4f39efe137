// Exact quantiles through a histogram of the values.
#include "report/exact_quantiles.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>

#include "usage/rank_select.hpp"

namespace ks::report {

namespace {

constexpr size_t bucket_count = size_t{1} << 16;

/// Which bucket a value falls in: (x - least) scaled is rounded monotonically, so the buckets
/// keep the order of the values.
struct Buckets {
    double least = 0;
    double scale = 0;
    size_t of(double x) const {
        const double at = (x - least) * scale;
        return at >= static_cast<double>(bucket_count - 1) ? bucket_count - 1
                                                           : static_cast<size_t>(at);
    }
};

}  // namespace

std::vector<double> exact_quantiles(const std::vector<double>& values, std::span<const double> qs) {
    std::vector<double> out(qs.size(), std::numeric_limits<double>::quiet_NaN());
    const size_t n = values.size();
    if (n == 0) return out;
    const auto [low_it, high_it] = std::minmax_element(values.begin(), values.end());
    const double least = *low_it;
    const double greatest = *high_it;
    if (!(greatest > least)) {
        std::fill(out.begin(), out.end(), least);
        return out;
    }
    const Buckets buckets{least, static_cast<double>(bucket_count) / (greatest - least)};
    std::vector<size_t> before(bucket_count + 1, 0);  // values in the buckets before each
    for (const double x : values)
        ++before[buckets.of(x) + 1];
    for (size_t b = 1; b <= bucket_count; ++b)
        before[b] += before[b - 1];

    // The ranks wanted: below and below + 1 of each quantile, as usage's percentile takes them.
    std::map<size_t, double> at_rank;
    for (const double q : qs) {
        const double position = q * static_cast<double>(n - 1);
        const auto below = static_cast<size_t>(position);
        at_rank[below] = 0;
        if (below + 1 < n) at_rank[below + 1] = 0;
    }
    const auto bucket_of_rank = [&](size_t r) {
        return static_cast<size_t>(std::upper_bound(before.begin(), before.end(), r) -
                                   before.begin()) -
               1;
    };
    std::map<size_t, std::vector<double>> held;
    for (const auto& entry : at_rank)
        held[bucket_of_rank(entry.first)];
    for (const double x : values) {
        const auto it = held.find(buckets.of(x));
        if (it != held.end()) it->second.push_back(x);
    }
    for (auto& [r, value] : at_rank) {
        const size_t b = bucket_of_rank(r);
        std::vector<double>& in = held[b];
        const auto k = static_cast<std::ptrdiff_t>(r - before[b]);
        std::nth_element(in.begin(), in.begin() + k, in.end());
        value = in[static_cast<size_t>(k)];
    }
    for (size_t i = 0; i < qs.size(); ++i) {
        const double position = qs[i] * static_cast<double>(n - 1);
        const auto below = static_cast<size_t>(position);
        const double low = at_rank[below];
        out[i] = below + 1 >= n ? low
                                : usage::interpolate(low, at_rank[below + 1],
                                                     position - static_cast<double>(below));
    }
    return out;
}

}  // namespace ks::report
