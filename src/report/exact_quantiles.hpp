// Exact quantiles of many durations without ordering them all.
#pragma once

#include <span>
#include <vector>

namespace ks::report {

/// The quantile at each of `qs` (0 to 1) of the values held in `pieces` together, exactly as
/// usage's percentile gives it (linear interpolation between the two nearest ranks): the values
/// are counted in fine buckets between their least and greatest, and only the values of the
/// buckets that hold the ranks wanted are ordered. The values are only read and must hold no
/// NaN; NaN for each q when there are none.
std::vector<double> exact_quantiles(std::span<const std::vector<double>> pieces,
                                    std::span<const double> qs);

/// The same, the least and greatest of the values being known already.
std::vector<double> exact_quantiles(std::span<const std::vector<double>> pieces,
                                    std::span<const double> qs, double least, double greatest);

inline std::vector<double> exact_quantiles(const std::vector<double>& values,
                                           std::span<const double> qs) {
    return exact_quantiles(std::span<const std::vector<double>>(&values, 1), qs);
}

}  // namespace ks::report
