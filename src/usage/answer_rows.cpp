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

/// Keys ascending: texts by bytes (a missing one first), everything else by its number.
bool keys_less(const Query& q, const Row& a, const Row& b) {
    for (size_t k = 0; k < q.keys.size(); ++k) {
        const KeyValue& x = a.keys[k];
        const KeyValue& y = b.keys[k];
        if (is_text(q.keys[k])) {
            if ((x.number < 0) != (y.number < 0)) return x.number < 0;
            if (x.text != y.text) return x.text < y.text;
        } else if (x.number != y.number) {
            return x.number < y.number;
        }
    }
    return false;
}

/// The groups in output order: by their keys, or by the sort measure, largest first, rows
/// without a value last, ties by the keys.
std::vector<size_t> row_order(const Query& q, const std::vector<Row>& rows,
                              std::vector<Accumulator>& accumulators, double total_audio) {
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    const auto by_keys = [&](size_t a, size_t b) { return keys_less(q, rows[a], rows[b]); };
    if (!q.sort) {
        std::sort(order.begin(), order.end(), by_keys);
        return order;
    }
    std::vector<Cell> by(rows.size());
    for (size_t g = 0; g < rows.size(); ++g)
        by[g] = cell_of(accumulators[g], *q.sort, q.unit, total_audio);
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

/// Every accumulator merged into one, each emptied on the way.
Accumulator merged(std::vector<Accumulator>& accumulators) {
    Accumulator total;
    // Room for every sample at once: growing step by step would copy them again and again.
    size_t samples = 0;
    for (const Accumulator& acc : accumulators)
        samples += acc.spread ? acc.spread->samples.size() : 0;
    if (samples > 0) total.spread_of().samples.reserve(samples);
    for (Accumulator& acc : accumulators) {
        total.merge(std::move(acc));
        acc = Accumulator();
    }
    return total;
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

std::vector<KeyValue> Aggregation::keys_of(size_t group) const {
    std::vector<KeyValue> keys(query_.keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        keys[k].number = groups_.key(group)[k];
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
    const size_t n = accumulators_.size();
    double total_audio = 0;
    for (const Accumulator& acc : accumulators_)
        total_audio += acc.audio;
    const auto cells = [&](Accumulator& acc) {
        std::vector<Cell> values;
        values.reserve(query_.measures.size());
        for (const Measure m : query_.measures)
            values.push_back(cell_of(acc, m, query_.unit, total_audio));
        return values;
    };

    std::vector<Row> rows(n);
    for (size_t g = 0; g < n; ++g)
        rows[g].keys = keys_of(g);
    const std::vector<size_t> order = row_order(query_, rows, accumulators_, total_audio);
    const size_t kept = query_.top ? std::min(*query_.top, n) : n;
    // Percentiles and distinct counts cost a selection or a sort per group: the groups share
    // the threads.
    const bool costly = needs_.samples || needs_.clients || needs_.ips;
    std::atomic<size_t> next{0};
    run_workers(costly ? worker_count(kept) : 1, [&](unsigned) {
        for (size_t i = next++; i < kept; i = next++)
            rows[order[i]].values = cells(accumulators_[order[i]]);
    });
    for (size_t i = 0; i < kept; ++i)
        result.rows.push_back(std::move(rows[order[i]]));

    if (kept < n) {
        Accumulator other;
        for (size_t i = kept; i < n; ++i)
            other.merge_copy(accumulators_[order[i]]);
        result.other = Row{{}, cells(other)};
    }
    Accumulator total = merged(accumulators_);
    result.total = Row{{}, cells(total)};
    return result;
}

}  // namespace ks::usage
