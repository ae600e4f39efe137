// The measures of one group of a `usage` answer.
#include "usage/accumulator.hpp"

#include "ticks.hpp"
#include "usage/rank_select.hpp"

#include <algorithm>

namespace ks::usage {

// The distinct count recorded here sets when add and merge compact next: with 5000 distinct ids
// left, not before the list reaches 11024 entries, so the cost of sorting is spread over many
// appends.
void IdSet::compact() {
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    compacted_ = ids_.size();
}

Needs needs_of(const Query& query) {
    Needs n;
    const auto need = [&](Measure m) {
        switch (m) {
            case Measure::p50:
            case Measure::p90:
            case Measure::p95:
            case Measure::p99:
                n.samples = true;
                // cell_of leaves a percentile empty while the count of durations is zero, so
                // samples alone would not be enough.
                n.durations = true;
                break;
            case Measure::clients:
                n.clients = true;
                break;
            case Measure::ips:
                n.ips = true;
                break;
            case Measure::first:
            case Measure::last:
                n.dates = true;
                break;
            case Measure::ticks:
                n.ticks = true;
                n.durations = true;
                break;
            default:
                if (reads_durations(m)) n.durations = true;
        }
    };
    for (const Measure m : query.measures)
        need(m);
    // The sort measure may be absent from the listed ones, yet what it reads must still be
    // gathered.
    if (query.sort) need(*query.sort);
    return n;
}

// An accumulator that gathered nothing changes nothing here: its min and max start at opposite
// infinities, and its first and last at opposite ends of int64, so they lose each comparison.
void Accumulator::merge_counts(const Accumulator& other) {
    connections += other.connections;
    failed += other.failed;
    durations += other.durations;
    add_ticks(ticks, other.ticks);
    audio.add(other.audio);
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    first = std::min(first, other.first);
    last = std::max(last, other.last);
}

void Accumulator::merge(Accumulator&& other) {
    merge_counts(other);
    if (!other.spread) return;
    if (!spread) {
        spread = std::move(other.spread);
        return;
    }
    Spread& mine = *spread;
    std::vector<double>& from = other.spread->samples;
    // Samples appended below may be smaller than those already partitioned, so the next percentile
    // must search from the start.
    mine.partitioned = 0;
    // Taken over whole unless room was made for them.
    if (mine.samples.empty() && mine.samples.capacity() < from.size())
        mine.samples = std::move(from);
    else
        mine.samples.insert(mine.samples.end(), from.begin(), from.end());
    mine.clients.merge(other.spread->clients);
    mine.ips.merge(other.spread->ips);
}

void Accumulator::merge_copy(const Accumulator& other, bool with_samples) {
    merge_counts(other);
    if (!other.spread) return;
    Spread& mine = spread_of();
    mine.partitioned = 0;
    // Even without the samples, the clients and addresses are merged below: the same id may occur
    // in both sets, so distinct counts cannot simply be added.
    if (with_samples)
        mine.samples.insert(mine.samples.end(), other.spread->samples.begin(),
                            other.spread->samples.end());
    mine.clients.merge(other.spread->clients);
    mine.ips.merge(other.spread->ips);
}

// With values 40, 10, 30, 20 and q 0.5, position is 1.5: below is 1, low is 20, high is 30, and
// the result lies halfway, at 25.
double percentile(std::vector<double>& values, double q, size_t& partitioned) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<size_t>(position);
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(below);
    // With 100 samples, q 0.5 leaves partitioned at 50, and q 0.9 (below is 89) then searches from
    // 50 on. An equal or lower q falls before that mark and needs the full range again.
    if (below < partitioned) partitioned = 0;
    std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(partitioned), at, values.end());
    partitioned = below + 1;
    const double low = *at;
    if (below + 1 >= values.size()) return low;
    // nth_element leaves nothing smaller than low after it, so the next rank is the minimum of
    // that tail and needs no second selection.
    const double high = *std::min_element(at + 1, values.end());
    return interpolate(low, high, position - static_cast<double>(below));
}

Cell cell_of(Accumulator& acc, Measure measure, Unit unit, double total_audio) {
    const double divisor = unit == Unit::second ? 1 : unit == Unit::minute ? 60 : 3600;
    const auto count = [](int64_t n) { return Cell{Cell::Kind::count, n, 0}; };
    const auto number = [](double x) { return Cell{Cell::Kind::number, 0, x}; };
    // With no finite duration, min and max are still infinite and the mean is zero divided by
    // zero; the argument is computed anyway, and an empty cell replaces it.
    const auto duration = [&](double seconds) {
        return acc.durations == 0 ? Cell{} : number(seconds / divisor);
    };
    const auto quantile = [&](double q) {
        if (!acc.spread) return std::numeric_limits<double>::quiet_NaN();
        Spread& spread = *acc.spread;
        if (spread.borrowed.empty()) return percentile(spread.samples, q, spread.partitioned);
        // Copies the list of spans, not the durations, so that this group's own samples can join
        // it while borrowed stays as it was.
        std::vector<std::span<const double>> parts = spread.borrowed;
        parts.emplace_back(spread.samples);
        return quantile_of(parts, q);
    };
    const auto hour = [](int64_t h, bool some) {
        return some ? Cell{Cell::Kind::date_hour, h, 0} : Cell{};
    };
    switch (measure) {
        case Measure::connections:
            return count(acc.connections);
        case Measure::failed:
            return count(acc.failed);
        case Measure::failed_pct:
            if (acc.connections == 0) return Cell{};
            return number(100.0 * static_cast<double>(acc.failed) /
                          static_cast<double>(acc.connections));
        case Measure::audio:
            return number(acc.audio.value() / divisor);
        case Measure::mean:
            // In minutes, 7200 seconds over 4 durations give 1800 / 60 = 30.
            return duration(acc.audio.value() / static_cast<double>(acc.durations));
        case Measure::min:
            return duration(acc.min);
        case Measure::max:
            return duration(acc.max);
        case Measure::p50:
            return duration(quantile(0.50));
        case Measure::p90:
            return duration(quantile(0.90));
        case Measure::p95:
            return duration(quantile(0.95));
        case Measure::p99:
            return duration(quantile(0.99));
        case Measure::ticks:
            return count(acc.ticks);
        case Measure::clients:
            return count(acc.spread ? acc.spread->clients.count() : 0);
        case Measure::ips:
            return count(acc.spread ? acc.spread->ips.count() : 0);
        case Measure::first:
            // Until a date is recorded, first stays above last, which leaves both cells empty.
            return hour(acc.first, acc.first <= acc.last);
        case Measure::last:
            return hour(acc.last, acc.first <= acc.last);
        case Measure::audio_pct:
            if (total_audio == 0) return Cell{};
            return number(100.0 * acc.audio.value() / total_audio);
    }
    return Cell{};
}

}  // namespace ks::usage
