// The durations' bins.
#include "report/duration_histogram.hpp"

#include <atomic>
#include <cmath>

#include "parallel/run_workers.hpp"
#include "parallel/threads.hpp"
#include "report/axis_ticks.hpp"

namespace ks::report {

namespace {

// Sorts durations into equal bins whose round width derives from the 99th percentile. histogram_of
// sets the width and the number of bins, workers claim pieces through a shared atomic index, and
// their private counts are added up after run_workers returns. bin_of clamps at both ends, so that
// no duration gets an index outside the bins.
size_t bin_of(double duration, double width, size_t bins) {
    if (!(duration >= width)) return 0;
    const double at = std::floor(duration / width);
    return at >= static_cast<double>(bins - 1) ? bins - 1 : static_cast<size_t>(at);
}

}  // namespace

DurationHistogram histogram_of(std::span<const std::vector<double>> pieces, double p99) {
    DurationHistogram h;
    size_t n = 0;
    for (const std::vector<double>& piece : pieces)
        n += piece.size();
    if (n == 0 || !(p99 > 0)) return h;
    h.width = round_step(p99 / 20);
    // For a `p99` of 95, the rough step 4.75 gives a width of 5, so 19 bins reach 95 and one more
    // takes what lies beyond. The factor just below 1 keeps a rounding error from adding another.
    const size_t bins = static_cast<size_t>(std::ceil(p99 / h.width * (1 - 1e-12))) + 1;
    // Ten million durations are counted on every thread, each into bins of its own.
    const unsigned threads = worker_count(pieces.size());
    std::vector<std::vector<int64_t>> counts(threads, std::vector<int64_t>(bins, 0));
    std::atomic<size_t> next{0};
    run_workers(threads, [&](unsigned worker) {
        std::vector<int64_t>& mine = counts[worker];
        for (size_t p = next++; p < pieces.size(); p = next++)
            for (const double d : pieces[p])
                ++mine[bin_of(d, h.width, bins)];
    });
    h.counts.assign(bins, 0);
    for (const std::vector<int64_t>& c : counts)
        for (size_t b = 0; b < bins; ++b)
            h.counts[b] += c[b];
    return h;
}

}  // namespace ks::report
