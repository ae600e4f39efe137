// The answer from the groups: ordered, cut to --top with its (other) row, and the (total).
#include <algorithm>
#include <atomic>
#include <numeric>

#include "parallel/run_workers.hpp"
#include "parallel/threads.hpp"
#include "usage/aggregation.hpp"

namespace ks::usage {

namespace {

bool is_text(Key key) {
    return key == Key::client || key == Key::ip;
}

/// Where each text id stands among the texts in byte order, -1 (before them all) standing for
/// a missing text; so that rows compare by integers alone.
std::vector<int64_t> text_ranks(const TextIds& ids) {
    std::vector<uint32_t> by_text(ids.size());
    std::iota(by_text.begin(), by_text.end(), 0);
    std::sort(by_text.begin(), by_text.end(),
              [&](uint32_t a, uint32_t b) { return ids.text(a) < ids.text(b); });
    std::vector<int64_t> rank(ids.size());
    for (size_t r = 0; r < by_text.size(); ++r)
        rank[by_text[r]] = static_cast<int64_t>(r);
    return rank;
}

/// The groups in output order: keys ascending (texts by bytes, a missing one first, everything
/// else by its number), or by the sort measure, largest first, rows without a value last, ties
/// by the keys. `sort_keys` holds each group's keys as integers that order as the keys do.
std::vector<size_t> row_order(const Query& q, const std::vector<int64_t>& sort_keys,
                              const std::vector<Accumulator*>& accumulators, double total_audio) {
    const size_t n = accumulators.size();
    const size_t width = q.keys.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    const auto by_keys = [&](size_t a, size_t b) {
        return std::lexicographical_compare(
            sort_keys.begin() + static_cast<std::ptrdiff_t>(a * width),
            sort_keys.begin() + static_cast<std::ptrdiff_t>((a + 1) * width),
            sort_keys.begin() + static_cast<std::ptrdiff_t>(b * width),
            sort_keys.begin() + static_cast<std::ptrdiff_t>((b + 1) * width));
    };
    if (!q.sort) {
        std::sort(order.begin(), order.end(), by_keys);
        return order;
    }
    std::vector<Cell> by(n);
    for (size_t g = 0; g < n; ++g)
        by[g] = cell_of(*accumulators[g], *q.sort, q.unit, total_audio);
    const auto value = [](const Cell& c) {
        return c.kind == Cell::Kind::number ? c.number : static_cast<double>(c.count);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const bool none_a = by[a].kind == Cell::Kind::none;
        const bool none_b = by[b].kind == Cell::Kind::none;
        if (none_a != none_b) return none_b;
        if (!none_a && value(by[a]) != value(by[b])) return value(by[a]) > value(by[b]);
        return by_keys(a, b);
    });
    return order;
}

/// The accumulators of `groups` added into one that reads their samples where they are.
Accumulator sum_of(const std::vector<Accumulator*>& accumulators,
                   const std::vector<size_t>& groups) {
    Accumulator sum;
    for (const size_t g : groups) {
        const Accumulator& acc = *accumulators[g];
        sum.merge_copy(acc, false);
        if (acc.spread && !acc.spread->samples.empty())
            sum.spread_of().borrowed.emplace_back(acc.spread->samples);
    }
    return sum;
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::vector<std::string> warnings_of(int64_t bad_dates, int64_t left_out) {
    std::vector<std::string> warnings;
    if (bad_dates > 0)
        warnings.push_back("Warning: " + plural(bad_dates, "row has", "rows have") +
                           " no valid date (year, month, day, hour) and " +
                           (bad_dates == 1 ? "was" : "were") + " left out");
    if (left_out > 0)
        warnings.push_back(
            "Warning: " + plural(left_out, "audio_duration value is", "audio_duration values are") +
            " missing or not a finite number and " + (left_out == 1 ? "was" : "were") +
            " left out of the duration measures");
    return warnings;
}

}  // namespace

std::vector<KeyValue> Aggregation::keys_of(const int64_t* numbers) const {
    std::vector<KeyValue> keys(query_.keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        keys[k].number = numbers[k];
        const Key key = query_.keys[k];
        if (is_text(key) && keys[k].number >= 0)
            keys[k].text =
                (key == Key::client ? clients_ : ips_).text(static_cast<uint32_t>(keys[k].number));
    }
    return keys;
}

Result Aggregation::finish() {
    Result result;
    result.dropped_lines = dropped_;
    result.bad_date_rows = bad_dates_;
    result.left_out_durations = left_out_;
    result.warnings = warnings_of(bad_dates_, left_out_);
    // The groups of every shard numbered in turn.
    std::vector<Accumulator*> accumulators;
    std::vector<const int64_t*> numbers;
    for (GroupShard& shard : shards_) {
        for (size_t g = 0; g < shard.accumulators.size(); ++g) {
            accumulators.push_back(&shard.accumulators[g]);
            numbers.push_back(shard.groups.key(g));
        }
    }
    const size_t n = accumulators.size();
    AudioSum all_audio;
    for (const Accumulator* acc : accumulators)
        all_audio.add(acc->audio);
    const double total_audio = all_audio.value();
    const auto cells = [&](Accumulator& acc) {
        std::vector<Cell> values;
        values.reserve(query_.measures.size());
        for (const Measure m : query_.measures)
            values.push_back(cell_of(acc, m, query_.unit, total_audio));
        return values;
    };

    const size_t width = query_.keys.size();
    std::vector<int64_t> sort_keys(n * width);
    const std::vector<int64_t> client_ranks = text_ranks(clients_);
    const std::vector<int64_t> ip_ranks = text_ranks(ips_);
    for (size_t g = 0; g < n; ++g) {
        for (size_t k = 0; k < width; ++k) {
            const int64_t number = numbers[g][k];
            const Key key = query_.keys[k];
            const std::vector<int64_t>& ranks = key == Key::client ? client_ranks : ip_ranks;
            sort_keys[g * width + k] = !is_text(key) ? number
                                       : number < 0  ? -1
                                                     : ranks[static_cast<size_t>(number)];
        }
    }
    const std::vector<size_t> order = row_order(query_, sort_keys, accumulators, total_audio);
    const size_t kept = query_.top ? std::min(*query_.top, n) : n;
    result.rows.resize(kept);
    // The total and (other) read the groups' samples, and so are measured while no group
    // reorders its own.
    Accumulator total = sum_of(accumulators, order);
    result.total = Row{{}, cells(total)};
    if (kept < n) {
        Accumulator other = sum_of(
            accumulators,
            std::vector<size_t>(order.begin() + static_cast<std::ptrdiff_t>(kept), order.end()));
        result.other = Row{{}, cells(other)};
    }
    // Percentiles and distinct counts cost a selection or a sort per group, and a large answer
    // has many groups: the groups share the threads.
    const bool costly = needs_.samples || needs_.clients || needs_.ips || kept > 4096;
    std::atomic<size_t> next{0};
    run_workers(costly ? worker_count(kept) : 1, [&](unsigned) {
        for (size_t i = next++; i < kept; i = next++)
            result.rows[i] = Row{keys_of(numbers[order[i]]), cells(*accumulators[order[i]])};
    });
    // Every group is in the answer now: their memory is given back before the answer is
    // written, on several threads when there are many.
    next = 0;
    run_workers(costly ? worker_count(shards_.size()) : 1, [&](unsigned) {
        for (size_t s = next++; s < shards_.size(); s = next++)
            shards_[s] = GroupShard();
    });
    return result;
}

}  // namespace ks::usage
