// Exact order statistics of many durations kept in several vectors, read without copying them
// all: the durations of the (total) row are those of every group.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace ks::usage {

/// The values of ranks k and k + 1 (0-based, ascending; k + 1 clamped to the last) among all
/// values of `parts`, which are only read. A sorted sample of the values brackets rank k; one
/// pass on several threads counts the values below the bracket and keeps those inside, and only
/// these are ordered. When the bracket misses, every value is copied and selected: the answer is
/// exact either way. `parts` must hold at least k + 1 values, none of them NaN.
std::pair<double, double> values_at_rank(const std::vector<std::span<const double>>& parts,
                                         size_t k);

/// The value a fraction `t` (0 to 1) of the way from `low` to `high`, computed from the nearer
/// end as the common dataframe libraries do, so that the median of 0.1 and 30 is 15.05 and not
/// 15.049999999999999.
inline double interpolate(double low, double high, double t) {
    const double span = high - low;
    return t < 0.5 ? low + span * t : high - span * (1 - t);
}

/// The quantile `q` (0 to 1) of all values of `parts` by linear interpolation between the two
/// nearest ranks; NaN when there is none.
double quantile_of(const std::vector<std::span<const double>>& parts, double q);

}  // namespace ks::usage
