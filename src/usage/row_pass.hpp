// The pass over rows that gathers them into groups, whatever holds the rows: a loaded table or a
// parsed block.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "parallel/by_stretch.hpp"
#include "ticks.hpp"
#include "usage/accumulator.hpp"
#include "usage/column_cells.hpp"
#include "usage/date_hour.hpp"
#include "usage/group_table.hpp"
#include "usage/query.hpp"

namespace ks::usage {

// Rows are read column by column into small buffers, so that each column's type is tested once
// per buffer and the row loop sees plain integers and doubles.
constexpr size_t chunk_rows = 2048;
struct Partial {
    GroupTable groups;
    std::vector<Accumulator> accumulators;
    int64_t bad_dates = 0;
    int64_t left_out = 0;
    // For the rows of a parsed block, whose texts are numbered by the block: the id of each of
    // its codes, by which its keys and sets of clients and addresses are then rewritten. Empty
    // when they hold ids already.
    std::vector<uint32_t> client_ids;
    std::vector<uint32_t> ip_ids;
    // The finite durations of each group in turn, when the stretch carries its samples.
    std::vector<double> samples;
};

/// Which columns the query reads, from its keys, filters and measures.
struct Reads {
    bool client = false;
    bool ip = false;
    bool blocks = false;
    bool durations = false;
    bool dates = false;
};

inline Reads reads_of(const Query& q, const Needs& needs) {
    Reads r;
    const auto has_key = [&](Key k) {
        return std::find(q.keys.begin(), q.keys.end(), k) != q.keys.end();
    };
    const auto has_measure = [&](Measure m) {
        return std::find(q.measures.begin(), q.measures.end(), m) != q.measures.end() ||
               q.sort == m;
    };
    r.client = has_key(Key::client) || !q.clients.empty() || needs.clients;
    r.ip = has_key(Key::ip) || !q.ips.empty() || needs.ips;
    r.blocks = has_key(Key::status) || q.status != StatusFilter::any ||
               has_measure(Measure::failed) || has_measure(Measure::failed_pct);
    r.durations = needs.durations;
    r.dates = q.needs_dates() || needs.dates;
    return r;
}

/// One row's date, when it has a valid one.
struct RowDate {
    bool valid = false;
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    int64_t hour = 0;
    int64_t day_num = 0;
    int64_t hour_num = 0;
};

inline RowDate row_date(int64_t year, int64_t month, int64_t day, int64_t hour) {
    RowDate d;
    if (year == not_whole || month == not_whole || day == not_whole || hour < 0 || hour > 23 ||
        !valid_date(year, month, day))
        return d;
    d = {true, year, month, day, hour, day_number(year, month, day), 0};
    d.hour_num = hour_number(d.day_num, hour);
    return d;
}

inline bool date_selected(const Query& q, const RowDate& d) {
    return (!q.since || d.hour_num >= *q.since) && (!q.until || d.hour_num <= *q.until) &&
           (!q.year || d.year == *q.year) && (!q.month || d.month == *q.month) &&
           (!q.day || d.day == *q.day);
}

inline int64_t key_number(Key key, const RowDate& d, int64_t client, int64_t ip, bool failed) {
    switch (key) {
        case Key::client:
            return client;
        case Key::ip:
            return ip;
        case Key::year:
            return d.year;
        case Key::month:
            return d.year * 12 + d.month - 1;
        case Key::day:
            return d.day_num;
        case Key::hour:
            return d.hour_num;
        case Key::hour_of_day:
            return d.hour;
        case Key::weekday:
            return weekday_of(d.day_num);
        case Key::status:
            return failed ? 1 : 0;
    }
    return 0;
}

// Beyond this many key combinations a stretch finds its groups through the hash table alone.
constexpr size_t direct_limit = size_t{1} << 17;

/// When every key takes few values (clients, months, hours of the day...), the position of a
/// row's group in a small table, from its key numbers: sum of (number - base) * stride. Saves the
/// hash lookup of most rows.
struct DirectIndex {
    bool used = false;
    size_t size = 1;
    std::vector<int64_t> base;
    std::vector<int64_t> stride;
};

/// The lowest and highest whole number of 1 to 9999 in a year column, the only years a valid
/// date has; nothing when there is none.
template <class Years>
std::optional<std::pair<int64_t, int64_t>> year_range(const Years& years, size_t rows) {
    using Range = std::pair<int64_t, int64_t>;
    const std::vector<Range> parts = by_stretch<Range>(rows, 16, [&](size_t begin, size_t end) {
        Range r{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
        std::vector<int64_t> buffer(chunk_rows);
        for (size_t from = begin; from < end; from += chunk_rows) {
            const size_t to = std::min(end, from + chunk_rows);
            years.fill(from, to, buffer.data());
            for (size_t i = 0; i < to - from; ++i) {
                if (buffer[i] < 1 || buffer[i] > 9999) continue;
                r.first = std::min(r.first, buffer[i]);
                r.second = std::max(r.second, buffer[i]);
            }
        }
        return r;
    });
    Range all{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    for (const Range& r : parts) {
        all.first = std::min(all.first, r.first);
        all.second = std::max(all.second, r.second);
    }
    if (all.first > all.second) return std::nullopt;
    return all;
}

/// `clients` and `ips`: how many ids the rows' texts have. `limit`: the most combinations worth a
/// table of their own for these rows.
template <class Years>
DirectIndex direct_index(const Query& q, size_t clients, size_t ips, const Years& years,
                         size_t rows, size_t limit = direct_limit) {
    DirectIndex index;
    std::optional<std::pair<int64_t, int64_t>> span_of_years;
    const bool dated = std::any_of(q.keys.begin(), q.keys.end(), [](Key k) {
        return k == Key::year || k == Key::month || k == Key::day || k == Key::hour;
    });
    if (dated) {
        span_of_years = year_range(years, rows);
        // No valid year: every row is left out before its group is looked for.
        if (!span_of_years) span_of_years = std::pair<int64_t, int64_t>{1, 1};
    }
    const auto [y0, y1] = span_of_years.value_or(std::pair<int64_t, int64_t>{1, 1});
    const int64_t first_day = day_number(y0, 1, 1);
    const int64_t days = day_number(y1 + 1, 1, 1) - first_day;
    for (const Key k : q.keys) {
        int64_t base = 0;
        int64_t span = 0;
        switch (k) {
            case Key::client:
                base = -1, span = static_cast<int64_t>(clients) + 1;
                break;
            case Key::ip:
                base = -1, span = static_cast<int64_t>(ips) + 1;
                break;
            case Key::year:
                base = y0, span = y1 - y0 + 1;
                break;
            case Key::month:
                base = y0 * 12, span = (y1 - y0 + 1) * 12;
                break;
            case Key::day:
                base = first_day, span = days;
                break;
            case Key::hour:
                base = first_day * 24, span = days * 24;
                break;
            case Key::hour_of_day:
                span = 24;
                break;
            case Key::weekday:
                span = 7;
                break;
            case Key::status:
                span = 2;
                break;
        }
        index.base.push_back(base);
        index.stride.push_back(static_cast<int64_t>(index.size));
        if (index.size > limit / static_cast<size_t>(span)) return DirectIndex{};
        index.size *= static_cast<size_t>(span);
    }
    index.used = true;
    return index;
}

/// A chunk of rows, column by column, as the row loop reads them.
struct ChunkCells {
    std::vector<int64_t> dates[4];
    std::vector<int64_t> blocks;
    std::vector<int64_t> clients;
    std::vector<int64_t> ips;
    std::vector<double> durations;

    explicit ChunkCells(const Reads& reads) {
        const auto room = [](bool read) { return read ? chunk_rows : 0; };
        for (std::vector<int64_t>& d : dates)
            d.resize(room(reads.dates));
        blocks.resize(room(reads.blocks));
        clients.resize(room(reads.client), -1);
        ips.resize(room(reads.ip), -1);
        durations.resize(room(reads.durations));
    }
    template <class Cells>
    void read(const Cells& cells, const Reads& reads, size_t from, size_t to) {
        if (reads.dates)
            for (size_t k = 0; k < 4; ++k)
                cells.dates[k].fill(from, to, dates[k].data());
        if (reads.blocks) cells.blocks.fill(from, to, blocks.data());
        if (reads.client) cells.clients.fill(from, to, clients.data());
        if (reads.ip) cells.ips.fill(from, to, ips.data());
        if (reads.durations) cells.durations.fill(from, to, durations.data());
    }
};

/// Dates of rows in turn; rows come mostly in time order, so a day like the row before's is not
/// worked out again.
class RowDates {
  public:
    [[gnu::always_inline]] RowDate of(int64_t year, int64_t month, int64_t day, int64_t hour) {
        if (year == last_.year && month == last_.month && day == last_.day && last_.valid &&
            hour >= 0 && hour <= 23) {
            RowDate date = last_;
            date.hour = hour;
            date.hour_num = hour_number(date.day_num, hour);
            return date;
        }
        const RowDate date = row_date(year, month, day, hour);
        if (date.valid) last_ = date;
        return date;
    }

  private:
    RowDate last_;
};

/// Which ids of clients and addresses the filters keep, by id (nullptr: no filter).
struct IdFilters {
    const uint8_t* clients = nullptr;
    const uint8_t* ips = nullptr;
};

/// Whether the filters of clients, addresses and status keep a row.
[[gnu::always_inline]] inline bool kept_by(const Query& q, const IdFilters& filters, int64_t client,
                                           int64_t ip, bool failed) {
    if (filters.clients && (client < 0 || !filters.clients[client])) return false;
    if (filters.ips && (ip < 0 || !filters.ips[ip])) return false;
    return !((q.status == StatusFilter::failed && !failed) ||
             (q.status == StatusFilter::ok && failed));
}

/// Adds one selected row to its group's accumulator; a duration that is not finite counts in
/// `left_out` instead, when durations are read at all.
// Inlined: it runs once per row, and a call there costs a tenth of the pass.
[[gnu::always_inline]] inline void add_row(Accumulator& acc, const Needs& needs, int64_t tick,
                                           bool failed, double duration, int64_t client, int64_t ip,
                                           const RowDate& date, int64_t& left_out) {
    ++acc.connections;
    acc.failed += failed ? 1 : 0;
    if (needs.durations) {
        if (std::isfinite(duration)) {
            ++acc.durations;
            acc.audio.add(duration);
            acc.min = std::min(acc.min, duration);
            acc.max = std::max(acc.max, duration);
            if (needs.ticks) add_ticks(acc.ticks, ticks_of(duration, tick));
            if (needs.samples) acc.spread_of().samples.push_back(duration);
        } else {
            ++left_out;
        }
    }
    if (needs.clients && client >= 0) acc.spread_of().clients.add(static_cast<uint32_t>(client));
    if (needs.ips && ip >= 0) acc.spread_of().ips.add(static_cast<uint32_t>(ip));
    if (needs.dates && date.valid) {
        acc.first = std::min(acc.first, date.hour_num);
        acc.last = std::max(acc.last, date.hour_num);
    }
}

/// Every selected row of one stretch with its group in `groups`, added there when new:
/// on_row(group, failed, duration, client, ip, date). Rows without a valid date that the query
/// needs count in `bad_dates`.
template <class Cells, class OnRow>
void each_row(const Query& q, const Reads& reads, const Cells& cells, const IdFilters& filters,
              const DirectIndex& index, size_t begin, size_t end, GroupTable& groups,
              int64_t& bad_dates, const OnRow& on_row) {
    std::vector<int32_t> direct(index.used ? index.size : 0, -1);
    ChunkCells chunk(reads);
    RowDates dates;
    std::vector<int64_t> key(q.keys.size());
    const bool need_date = q.needs_dates();

    // Plain pointers, which the stores into the groups cannot be taken to change.
    const int64_t* const year = chunk.dates[0].data();
    const int64_t* const month = chunk.dates[1].data();
    const int64_t* const day = chunk.dates[2].data();
    const int64_t* const hour = chunk.dates[3].data();
    const int64_t* const blocks = chunk.blocks.data();
    const int64_t* const client_ids = chunk.clients.data();
    const int64_t* const ip_ids = chunk.ips.data();
    const double* const durations = chunk.durations.data();

    for (size_t from = begin; from < end; from += chunk_rows) {
        const size_t to = std::min(end, from + chunk_rows);
        chunk.read(cells, reads, from, to);
        for (size_t i = 0; i < to - from; ++i) {
            RowDate date;
            if (reads.dates) date = dates.of(year[i], month[i], day[i], hour[i]);
            if (need_date && !date.valid) {
                ++bad_dates;
                continue;
            }
            if (need_date && !date_selected(q, date)) continue;
            const int64_t client = reads.client ? client_ids[i] : -1;
            const int64_t ip = reads.ip ? ip_ids[i] : -1;
            // A connection failed when its `blocks` is 0; a missing or odd count is not a 0.
            const bool failed = reads.blocks && blocks[i] == 0;
            if (!kept_by(q, filters, client, ip, failed)) continue;

            size_t at = 0;
            for (size_t k = 0; k < key.size(); ++k) {
                key[k] = key_number(q.keys[k], date, client, ip, failed);
                if (index.used)
                    at += static_cast<size_t>((key[k] - index.base[k]) * index.stride[k]);
            }
            uint32_t g = 0;
            if (index.used) {
                int32_t& slot = direct[at];
                if (slot < 0) slot = static_cast<int32_t>(groups.find_or_add(key.data()));
                g = static_cast<uint32_t>(slot);
            } else {
                g = groups.find_or_add(key.data());
            }
            on_row(g, failed, reads.durations ? durations[i] : 0, client, ip, date);
        }
    }
}

/// One stretch of rows into its own groups. The samples of the percentiles are only counted,
/// so that they can be laid out once their number is known; `with_samples`, they are also laid
/// out in Partial::samples.
template <class Cells>
Partial pass(const Query& q, const Needs& needs, const Reads& reads, const Cells& cells,
             const IdFilters& filters, const DirectIndex& index, size_t begin, size_t end,
             bool with_samples = false) {
    Partial part;
    part.groups = GroupTable(q.keys.size());
    Needs counting = needs;
    counting.samples = false;
    with_samples = with_samples && needs.samples;
    // Each finite duration with its group, laid out by group once the groups' counts are known.
    std::vector<std::pair<uint32_t, double>> taken;
    each_row(q, reads, cells, filters, index, begin, end, part.groups, part.bad_dates,
             [&](uint32_t g, bool failed, double duration, int64_t client, int64_t ip,
                 const RowDate& date) {
                 if (g == part.accumulators.size()) part.accumulators.emplace_back();
                 add_row(part.accumulators[g], counting, q.tick, failed, duration, client, ip, date,
                         part.left_out);
                 if (with_samples && std::isfinite(duration)) taken.emplace_back(g, duration);
             });
    if (with_samples) {
        std::vector<size_t> at(part.accumulators.size());
        for (size_t g = 1; g < at.size(); ++g)
            at[g] = at[g - 1] + static_cast<size_t>(part.accumulators[g - 1].durations);
        part.samples.resize(taken.size());
        for (const auto& [g, duration] : taken)
            part.samples[at[g]++] = duration;
    }
    return part;
}

}  // namespace ks::usage
