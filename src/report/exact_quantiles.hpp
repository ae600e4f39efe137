// Exact quantiles of many durations without ordering them all.
#pragma once

#include <span>
#include <vector>

namespace ks::report {

/// The quantile of `values` at each of `qs` (0 to 1), exactly as usage's percentile gives it
/// (linear interpolation between the two nearest ranks): the values are counted in fine buckets
/// between their least and greatest, and only the values of the buckets that hold the ranks
/// wanted are ordered. `values` is only read and must hold no NaN; NaN for each q when empty.
std::vector<double> exact_quantiles(const std::vector<double>& values, std::span<const double> qs);

}  // namespace ks::report
