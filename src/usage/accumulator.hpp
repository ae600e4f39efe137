// What one group of a `usage` answer gathers row by row, and the measures it gives at the end.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "usage/query.hpp"
#include "usage/result.hpp"

namespace ks::usage {

/// Distinct ids: appended as rows come, sorted and made unique when they grow, so that a
/// group costs a few bytes per distinct id rather than one per row.
class IdSet {
  public:
    void add(uint32_t id) {
        if (!ids_.empty() && ids_.back() == id) return;
        ids_.push_back(id);
        if (ids_.size() >= 2 * compacted_ + 1024) compact();
    }
    void merge(const IdSet& other) {
        ids_.insert(ids_.end(), other.ids_.begin(), other.ids_.end());
        // As in add: a total merged from a million small groups must not sort at each step.
        if (ids_.size() >= 2 * compacted_ + 1024) compact();
    }
    /// Replaces each id by ids[id].
    void translate(const std::vector<uint32_t>& ids) {
        for (uint32_t& id : ids_)
            id = ids[id];
        compacted_ = 0;
        if (!ids_.empty()) compact();
    }
    int64_t count() {
        compact();
        return static_cast<int64_t>(ids_.size());
    }

  private:
    void compact();
    std::vector<uint32_t> ids_;
    size_t compacted_ = 0;
};

/// Which parts of the accumulator a query fills.
struct Needs {
    bool durations = false;  // sums, extremes, counts of durations
    bool ticks = false;
    bool samples = false;  // every duration, for the percentiles
    bool clients = false;
    bool ips = false;
    bool dates = false;  // first and last
};

/// Needs of the measures of `query`, its sort measure included.
Needs needs_of(const Query& query);

/// What only some queries gather, kept apart so that a group costs little without it: every
/// duration (for the percentiles) and the distinct clients and addresses.
struct Spread {
    std::vector<double> samples;
    // Every sample before this position is at most every sample from it on, as the last
    // percentile left them, so that the next, higher one looks only beyond it.
    size_t partitioned = 0;
    IdSet clients;
    IdSet ips;
    /// Samples that count as this accumulator's though other accumulators hold them: those of
    /// every group for the (total) row, of the groups beyond --top for (other). Only read.
    std::vector<std::span<const double>> borrowed;
};

/// A sum of durations carried with the rounding error of each addition, so that the same rows
/// summed in another order or grouping (a group's rows, the groups of a total, the threads'
/// shares) give the same figure, short of pathological inputs.
struct AudioSum {
    double high = 0;
    double low = 0;  // the rounding errors, summed

    void add(double x) {
        const double sum = high + x;
        // Knuth's two-sum: the exact error of the rounded addition, whichever term is larger.
        const double x_part = sum - high;
        low += (high - (sum - x_part)) + (x - x_part);
        high = sum;
    }
    void add(const AudioSum& other) {
        add(other.high);
        low += other.low;
    }
    double value() const { return high + low; }
};

struct Accumulator {
    int64_t connections = 0;
    int64_t failed = 0;
    int64_t durations = 0;  // finite durations seen
    int64_t ticks = 0;
    AudioSum audio;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    /// Made when first needed.
    std::unique_ptr<Spread> spread;

    Spread& spread_of() {
        if (!spread) spread = std::make_unique<Spread>();
        return *spread;
    }
    /// Adds `other` into this one, taking its samples over where it can.
    void merge(Accumulator&& other);
    /// Adds a copy of `other` into this one; its samples only when `with_samples`.
    void merge_copy(const Accumulator& other, bool with_samples = true);

  private:
    void merge_counts(const Accumulator& other);
};

/// The value at quantile `q` (0 to 1) of `values`, by linear interpolation between the two
/// nearest ranks; reorders `values`. NaN when empty. `partitioned` (see Accumulator) is read
/// and updated, so that rising quantiles each search only what lies above the one before.
double percentile(std::vector<double>& values, double q, size_t& partitioned);

/// The cell of `measure` for `acc`; `total_audio` (seconds) is the audio of all selected rows.
/// Percentiles reorder the samples.
Cell cell_of(Accumulator& acc, Measure measure, Unit unit, double total_audio);

}  // namespace ks::usage
