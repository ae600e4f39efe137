// The spread of the durations over bins, which no `usage` measure gives.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ks::report {

struct DurationHistogram {
    /// Seconds per bin; 0 when nothing is counted.
    double width = 0;
    /// Bin i counts the durations from i * width up to (i + 1) * width, the last bin every
    /// duration from its start up, the first every duration below `width` (negative ones too).
    std::vector<int64_t> counts;
};

/// The durations held in `pieces` counted in bins of round width up to their 99th percentile
/// `p99`, the longer ones in the last bin, so that a few hour-long connections do not squash
/// every other bar.
DurationHistogram histogram_of(std::span<const std::vector<double>> pieces, double p99);

inline DurationHistogram histogram_of(const std::vector<double>& durations, double p99) {
    return histogram_of(std::span<const std::vector<double>>(&durations, 1), p99);
}

}  // namespace ks::report
