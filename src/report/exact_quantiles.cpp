// Exact quantiles through a histogram of the values.
#include "report/exact_quantiles.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

#include "parallel/run_workers.hpp"
#include "parallel/threads.hpp"
#include "usage/rank_select.hpp"

namespace ks::report {

namespace {

// Finds exact quantiles by counting rather than sorting. One pass counts the values into equal
// buckets, running totals tell which bucket holds a wanted rank, and a second pass gathers just
// the values of those buckets, from which nth_element picks. The overload without bounds first
// makes a pass of its own to find them. Both bucket passes must place a value alike, so they share
// one Buckets object; workers fill tables of their own, merged after the pass.
constexpr size_t bucket_count = size_t{1} << 16;

/// Which bucket a value falls in: (x - least) scaled is rounded monotonically, so the buckets
/// keep the order of the values.
struct Buckets {
    double least = 0;
    double scale = 0;
    // `x` must not lie below `least`, as a negative result has no place in size_t. The greatest
    // value works out at about bucket_count, one past the end, and is clamped into the last
    // bucket.
    size_t of(double x) const {
        const double at = (x - least) * scale;
        return at >= static_cast<double>(bucket_count - 1) ? bucket_count - 1
                                                           : static_cast<size_t>(at);
    }
};

/// f(worker, piece) for every piece, the pieces shared among the threads.
template <class F>
void each_piece(unsigned threads, size_t pieces, const F& f) {
    // The atomic increment hands a piece to one worker only, and a worker that finishes early goes
    // on to the next piece.
    std::atomic<size_t> next{0};
    run_workers(threads, [&](unsigned worker) {
        for (size_t p = next++; p < pieces; p = next++)
            f(worker, p);
    });
}

}  // namespace

std::vector<double> exact_quantiles(std::span<const std::vector<double>> pieces,
                                    std::span<const double> qs) {
    const unsigned threads = worker_count(pieces.size());
    // The ranges start inverted, so a worker that meets no values does not affect the least and
    // greatest taken below.
    std::vector<std::pair<double, double>> ranges(
        threads,
        {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
    each_piece(threads, pieces.size(), [&](unsigned worker, size_t p) {
        if (pieces[p].empty()) return;
        const auto [low, high] = std::minmax_element(pieces[p].begin(), pieces[p].end());
        ranges[worker].first = std::min(ranges[worker].first, *low);
        ranges[worker].second = std::max(ranges[worker].second, *high);
    });
    double least = ranges[0].first;
    double greatest = ranges[0].second;
    for (const auto& [low, high] : ranges) {
        least = std::min(least, low);
        greatest = std::max(greatest, high);
    }
    return exact_quantiles(pieces, qs, least, greatest);
}

std::vector<double> exact_quantiles(std::span<const std::vector<double>> pieces,
                                    std::span<const double> qs, double least, double greatest) {
    std::vector<double> out(qs.size(), std::numeric_limits<double>::quiet_NaN());
    size_t n = 0;
    for (const std::vector<double>& piece : pieces)
        n += piece.size();
    if (n == 0) return out;
    // Ten million values are read twice: each time on every thread.
    const unsigned threads = worker_count(pieces.size());
    // When the values are all equal the scale would divide by zero, and every quantile is that
    // value anyway.
    if (!(greatest > least)) {
        std::fill(out.begin(), out.end(), least);
        return out;
    }
    const Buckets buckets{least, static_cast<double>(bucket_count) / (greatest - least)};
    // Bucket b is counted at b + 1, so that after the running sum `before[b]` holds the number of
    // values in lower buckets and the last entry holds n.
    std::vector<std::vector<size_t>> counted(threads, std::vector<size_t>(bucket_count + 1, 0));
    each_piece(threads, pieces.size(), [&](unsigned worker, size_t p) {
        std::vector<size_t>& mine = counted[worker];
        for (const double x : pieces[p])
            ++mine[buckets.of(x) + 1];
    });
    std::vector<size_t> before(bucket_count + 1, 0);  // values in the buckets before each
    for (const std::vector<size_t>& c : counted)
        for (size_t b = 0; b <= bucket_count; ++b)
            before[b] += c[b];
    // The workers' tables are given up before the second pass takes memory for the values it
    // gathers.
    counted.clear();
    for (size_t b = 1; b <= bucket_count; ++b)
        before[b] += before[b - 1];

    // The ranks wanted: below and below + 1 of each quantile, as usage's percentile takes them.
    std::map<size_t, double> at_rank;
    // With 5 values and q = 0.9 the position is 3.6, so ranks 3 and 4 are wanted, and the result
    // lies 0.6 of the way between them.
    for (const double q : qs) {
        const double position = q * static_cast<double>(n - 1);
        const auto below = static_cast<size_t>(position);
        at_rank[below] = 0;
        if (below + 1 < n) at_rank[below + 1] = 0;
    }
    // Takes the last bucket whose `before` is not above r, which skips empty buckets. Counts of 2,
    // 0 and 3 give 0, 2, 2, 5; rank 2 then falls in bucket 2, not in the empty bucket 1.
    const auto bucket_of_rank = [&](size_t r) {
        return static_cast<size_t>(std::upper_bound(before.begin(), before.end(), r) -
                                   before.begin()) -
               1;
    };
    // The values of the few buckets wanted, gathered on every thread and then put together;
    // each value finds whether its bucket is wanted by a look in a table, not in a map.
    std::vector<size_t> wanted;
    for (const auto& entry : at_rank)
        wanted.push_back(bucket_of_rank(entry.first));
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // The mark must not be a slot in use, which holds as long as fewer than 65535 buckets are
    // wanted; a quantile asks for two at most.
    constexpr uint16_t not_wanted = UINT16_MAX;
    std::vector<uint16_t> slot_of(bucket_count, not_wanted);
    for (size_t i = 0; i < wanted.size(); ++i)
        slot_of[wanted[i]] = static_cast<uint16_t>(i);
    std::vector<std::vector<std::vector<double>>> found(
        threads, std::vector<std::vector<double>>(wanted.size()));
    each_piece(threads, pieces.size(), [&](unsigned worker, size_t p) {
        std::vector<std::vector<double>>& mine = found[worker];
        for (const double x : pieces[p]) {
            const uint16_t slot = slot_of[buckets.of(x)];
            if (slot != not_wanted) mine[slot].push_back(x);
        }
    });
    std::map<size_t, std::vector<double>> held;
    for (size_t i = 0; i < wanted.size(); ++i) {
        std::vector<double>& in = held[wanted[i]];
        for (const std::vector<std::vector<double>>& mine : found)
            in.insert(in.end(), mine[i].begin(), mine[i].end());
    }
    for (auto& [r, value] : at_rank) {
        const size_t b = bucket_of_rank(r);
        std::vector<double>& in = held[b];
        // The rank within the bucket. nth_element only reorders the bucket's values, so a second
        // rank in the same bucket can still be picked from them.
        const auto k = static_cast<std::ptrdiff_t>(r - before[b]);
        std::nth_element(in.begin(), in.begin() + k, in.end());
        value = in[static_cast<size_t>(k)];
    }
    // The position is computed exactly as when the ranks were listed, so the lookups find ranks
    // that were filled. The top rank has no neighbour above and is taken as it is.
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
