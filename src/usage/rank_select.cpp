// Exact order statistics over several vectors of durations.
#include "usage/rank_select.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "parallel/run_workers.hpp"
#include "parallel/threads.hpp"

namespace ks::usage {

namespace {

constexpr size_t sample_size = size_t{1} << 16;
// Sample positions on each side of rank k's: wide enough that the bracket almost never misses,
// narrow enough that what it holds is a small part of the values.
constexpr size_t bracket_margin = 512;
constexpr size_t piece_size = size_t{1} << 16;

size_t count_of(const std::vector<std::span<const double>>& parts) {
    size_t n = 0;
    for (const auto part : parts)
        n += part.size();
    return n;
}

/// Pieces of at most piece_size values, for the threads to share.
struct Piece {
    size_t part;
    size_t begin;
    size_t end;
};

std::vector<Piece> pieces_of(const std::vector<std::span<const double>>& parts) {
    std::vector<Piece> pieces;
    for (size_t p = 0; p < parts.size(); ++p)
        for (size_t b = 0; b < parts[p].size(); b += piece_size)
            pieces.push_back({p, b, std::min(parts[p].size(), b + piece_size)});
    return pieces;
}

/// Ranks k and k + 1 of `values` in place.
std::pair<double, double> select(std::vector<double>& values, size_t k) {
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(k);
    std::nth_element(values.begin(), at, values.end());
    const double next = k + 1 < values.size() ? *std::min_element(at + 1, values.end()) : *at;
    return {*at, next};
}

}  // namespace

std::pair<double, double> values_at_rank(const std::vector<std::span<const double>>& parts,
                                         size_t k) {
    const size_t n = count_of(parts);
    // Every stride-th value, in order of the parts: no randomness, so runs give the same work.
    const size_t stride = std::max<size_t>(1, n / sample_size);
    std::vector<double> sample;
    sample.reserve(n / stride + 1);
    size_t skip = 0;
    for (const auto part : parts) {
        size_t i = skip;
        for (; i < part.size(); i += stride)
            sample.push_back(part[i]);
        skip = i - part.size();
    }
    std::sort(sample.begin(), sample.end());
    const double position =
        static_cast<double>(k) / static_cast<double>(n) * static_cast<double>(sample.size());
    const auto at = static_cast<size_t>(position);
    const double lowest = at >= bracket_margin ? sample[at - bracket_margin]
                                               : -std::numeric_limits<double>::infinity();
    const double highest = at + bracket_margin < sample.size()
                               ? sample[at + bracket_margin]
                               : std::numeric_limits<double>::infinity();

    const std::vector<Piece> pieces = pieces_of(parts);
    const unsigned threads = worker_count(pieces.size());
    std::vector<size_t> below(threads, 0);
    std::vector<std::vector<double>> inside(threads);
    std::atomic<size_t> next{0};
    run_workers(threads, [&](unsigned t) {
        // Counted apart and handed over at the end: the threads' counts lie side by side, and
        // counting there would have them take the same cache lines from each other at every value.
        size_t below_here = 0;
        std::vector<double> inside_here;
        for (size_t i = next++; i < pieces.size(); i = next++) {
            const Piece& piece = pieces[i];
            for (size_t v = piece.begin; v < piece.end; ++v) {
                const double x = parts[piece.part][v];
                if (x < lowest)
                    ++below_here;
                else if (x <= highest)
                    inside_here.push_back(x);
            }
        }
        below[t] = below_here;
        inside[t] = std::move(inside_here);
    });
    size_t count_below = 0;
    std::vector<double> bracket;
    for (unsigned t = 0; t < threads; ++t) {
        count_below += below[t];
        bracket.insert(bracket.end(), inside[t].begin(), inside[t].end());
    }
    // Rank k + 1 must be inside too, unless rank k is the last of all.
    const size_t last = std::min(k + 1, n - 1);
    if (count_below <= k && last < count_below + bracket.size())
        return select(bracket, k - count_below);

    std::vector<double> all;
    all.reserve(n);
    for (const auto part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return select(all, k);
}

double quantile_of(const std::vector<std::span<const double>>& parts, double q) {
    const size_t n = count_of(parts);
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const double position = q * static_cast<double>(n - 1);
    const auto below = static_cast<size_t>(position);
    const auto [low, high] = values_at_rank(parts, below);
    return interpolate(low, high, position - static_cast<double>(below));
}

}  // namespace ks::usage
