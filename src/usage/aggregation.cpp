// One pass over each loaded table into the groups of a `usage` answer.
#include "usage/aggregation.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "parallel/by_stretch.hpp"
#include "parallel/run_workers.hpp"
#include "parallel/threads.hpp"
#include "table/require_column.hpp"
#include "ticks.hpp"
#include "usage/column_cells.hpp"
#include "usage/date_hour.hpp"

namespace ks::usage {

namespace {

// Rows are read column by column into small buffers, so that each column's type is tested once
// per buffer and the row loop sees plain integers and doubles.
constexpr size_t chunk_rows = 2048;
struct Partial {
    GroupTable groups;
    std::vector<Accumulator> accumulators;
    int64_t bad_dates = 0;
    int64_t left_out = 0;
};

/// Which columns the query reads, from its keys, filters and measures.
struct Reads {
    bool client = false;
    bool ip = false;
    bool blocks = false;
    bool durations = false;
    bool dates = false;
};

Reads reads_of(const Query& q, const Needs& needs) {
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

/// Everything a pass over one table reads, prepared before the rows are shared out.
struct TableCells {
    WholeCells dates[4];
    WholeCells blocks;
    RealCells durations;
    IdCells clients;
    IdCells ips;
};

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

RowDate row_date(int64_t year, int64_t month, int64_t day, int64_t hour) {
    RowDate d;
    if (year == not_whole || month == not_whole || day == not_whole || hour < 0 || hour > 23 ||
        !valid_date(year, month, day))
        return d;
    d = {true, year, month, day, hour, day_number(year, month, day), 0};
    d.hour_num = hour_number(d.day_num, hour);
    return d;
}

bool date_selected(const Query& q, const RowDate& d) {
    return (!q.since || d.hour_num >= *q.since) && (!q.until || d.hour_num <= *q.until) &&
           (!q.year || d.year == *q.year) && (!q.month || d.month == *q.month) &&
           (!q.day || d.day == *q.day);
}

int64_t key_number(Key key, const RowDate& d, int64_t client, int64_t ip, bool failed) {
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
std::optional<std::pair<int64_t, int64_t>> year_range(const WholeCells& years, size_t rows) {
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

DirectIndex direct_index(const Query& q, const TextIds& clients, const TextIds& ips,
                         const WholeCells& years, size_t rows) {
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
                base = -1, span = static_cast<int64_t>(clients.size()) + 1;
                break;
            case Key::ip:
                base = -1, span = static_cast<int64_t>(ips.size()) + 1;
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
        if (index.size > direct_limit / static_cast<size_t>(span)) return DirectIndex{};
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
    void read(const TableCells& cells, const Reads& reads, size_t from, size_t to) {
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

/// Whether the filters of clients, addresses and status keep a row.
[[gnu::always_inline]] inline bool kept_by(const Query& q, const TextIds& clients,
                                           const TextIds& ips, int64_t client, int64_t ip,
                                           bool failed) {
    if (clients.filters() && (client < 0 || !clients.kept(static_cast<uint32_t>(client))))
        return false;
    if (ips.filters() && (ip < 0 || !ips.kept(static_cast<uint32_t>(ip)))) return false;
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
template <class OnRow>
void each_row(const Query& q, const Reads& reads, const TableCells& cells, const TextIds& clients,
              const TextIds& ips, const DirectIndex& index, size_t begin, size_t end,
              GroupTable& groups, int64_t& bad_dates, const OnRow& on_row) {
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
            if (!kept_by(q, clients, ips, client, ip, failed)) continue;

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

/// One stretch of rows into its own groups. The samples of the percentiles are not gathered
/// here but counted, so that they can be laid out once their number is known.
Partial pass(const Query& q, const Needs& needs, const Reads& reads, const TableCells& cells,
             const TextIds& clients, const TextIds& ips, const DirectIndex& index, size_t begin,
             size_t end) {
    Partial part{GroupTable(q.keys.size()), {}, 0, 0};
    Needs counting = needs;
    counting.samples = false;
    each_row(q, reads, cells, clients, ips, index, begin, end, part.groups, part.bad_dates,
             [&](uint32_t g, bool failed, double duration, int64_t client, int64_t ip,
                 const RowDate& date) {
                 if (g == part.accumulators.size()) part.accumulators.emplace_back();
                 add_row(part.accumulators[g], counting, q.tick, failed, duration, client, ip, date,
                         part.left_out);
             });
    return part;
}

/// The groups of every stretch that fall in shard `s` merged into it; `number_in` receives
/// their numbers there and, when `with_samples`, `places` where each one's durations go.
void merge_into(GroupShard& shard, size_t s, bool with_samples, std::vector<Partial>& parts,
                const std::vector<std::vector<uint8_t>>& shard_of,
                std::vector<std::vector<uint32_t>>& number_in,
                std::vector<std::vector<double*>>& places) {
    std::vector<int64_t> gained;
    for (size_t p = 0; p < parts.size(); ++p) {
        Partial& part = parts[p];
        for (size_t g = 0; g < part.groups.size(); ++g) {
            if (shard_of[p][g] != s) continue;
            const uint32_t to = shard.groups.find_or_add(part.groups.key(g));
            if (to == shard.accumulators.size()) shard.accumulators.emplace_back();
            if (with_samples) {
                gained.resize(shard.accumulators.size());
                gained[to] += part.accumulators[g].durations;
            }
            shard.accumulators[to].merge(std::move(part.accumulators[g]));
            number_in[p][g] = to;
        }
    }
    if (!with_samples) return;

    // The percentiles need every duration by group. Each group's samples are given their exact
    // room once, and a second pass over the rows puts each duration in its place: the durations
    // are held twice (column and samples) but never a third time in growing buffers.
    // Groups of earlier tables that this one does not reach gain nothing.
    gained.resize(shard.accumulators.size());
    std::vector<size_t> cursor(shard.accumulators.size());
    for (size_t g = 0; g < shard.accumulators.size(); ++g) {
        std::vector<double>& samples = shard.accumulators[g].spread_of().samples;
        cursor[g] = samples.size();
        const size_t size = samples.size() + static_cast<size_t>(gained[g]);
        samples.reserve(size);
        samples.resize(size);
        shard.accumulators[g].spread->partitioned = 0;
    }
    for (size_t p = 0; p < parts.size(); ++p) {
        for (size_t g = 0; g < parts[p].groups.size(); ++g) {
            if (shard_of[p][g] != s) continue;
            const uint32_t to = number_in[p][g];
            places[p][g] = shard.accumulators[to].spread->samples.data() + cursor[to];
            cursor[to] += static_cast<size_t>(parts[p].accumulators[g].durations);
        }
    }
}

}  // namespace

KeptColumns kept_columns(const Query& query) {
    const Reads reads = reads_of(query, needs_of(query));
    KeptColumns kept;
    if (reads.client) kept.keep(client_column, Keep::values);
    if (reads.ip) kept.keep(ip_column, Keep::values);
    if (reads.blocks) kept.keep(blocks_column, Keep::values);
    if (reads.durations) kept.keep(duration_column, Keep::values);
    if (reads.dates)
        for (const std::string_view name : date_columns)
            kept.keep(name, Keep::values);
    return kept;
}

Aggregation::Aggregation(const Query& query)
    : query_(query),
      needs_(needs_of(query)),
      clients_(query.clients),
      ips_(query.ips),
      shards_(size_t{1} << shard_bits) {
    for (GroupShard& shard : shards_)
        shard.groups = GroupTable(query.keys.size());
}

void Aggregation::add(const Table& table) {
    const Reads reads = reads_of(query_, needs_);
    TableCells cells;
    // Every column is looked up first, so that a missing one fails before any row counts.
    if (reads.dates)
        for (size_t k = 0; k < 4; ++k)
            cells.dates[k] = WholeCells(require_column(table, date_columns[k]));
    if (reads.blocks) cells.blocks = WholeCells(require_column(table, blocks_column));
    if (reads.durations) cells.durations = RealCells(require_column(table, duration_column));
    const Column* client = reads.client ? &require_column(table, client_column) : nullptr;
    const Column* ip = reads.ip ? &require_column(table, ip_column) : nullptr;
    if (client) cells.clients = IdCells(*client, clients_);
    if (ip) cells.ips = IdCells(*ip, ips_);

    const DirectIndex index = direct_index(query_, clients_, ips_, cells.dates[0], table.rows);
    std::vector<Partial> parts =
        by_stretch<Partial>(table.rows, 4096, [&](size_t begin, size_t end) {
            return pass(query_, needs_, reads, cells, clients_, ips_, index, begin, end);
        });
    for (const Partial& part : parts) {
        bad_dates_ += part.bad_dates;
        left_out_ += part.left_out;
    }
    size_t stretch_groups = 0;
    for (const Partial& part : parts)
        stretch_groups += part.groups.size();
    // A few groups merge faster than threads start.
    const unsigned threads = stretch_groups < (size_t{1} << 16) ? 1 : worker_count(parts.size());
    // Each stretch group's shard, then its number there.
    std::vector<std::vector<uint8_t>> shard_of(parts.size());
    std::vector<std::vector<uint32_t>> number_in(parts.size());
    std::vector<std::vector<double*>> places(parts.size());
    std::atomic<size_t> next{0};
    run_workers(threads, [&](unsigned) {
        for (size_t p = next++; p < parts.size(); p = next++) {
            const GroupTable& groups = parts[p].groups;
            shard_of[p].resize(groups.size());
            for (size_t g = 0; g < groups.size(); ++g)
                shard_of[p][g] =
                    static_cast<uint8_t>(groups.hash(groups.key(g)) >> (64 - shard_bits));
            number_in[p].resize(groups.size());
            if (needs_.samples) places[p].resize(groups.size());
        }
    });
    next = 0;
    run_workers(threads, [&](unsigned) {
        for (size_t s = next++; s < shards_.size(); s = next++)
            merge_into(shards_[s], s, needs_.samples, parts, shard_of, number_in, places);
    });
    if (!needs_.samples) return;

    by_stretch<int>(table.rows, 4096, [&](size_t begin, size_t end) {
        const size_t p = begin / stretch_rows;
        std::vector<double*>& place = places[p];
        int64_t bad_dates = 0;
        each_row(query_, reads, cells, clients_, ips_, index, begin, end, parts[p].groups,
                 bad_dates,
                 [&](uint32_t g, bool, double duration, int64_t, int64_t, const RowDate&) {
                     if (std::isfinite(duration)) *place[g]++ = duration;
                 });
        return 0;
    });
}

}  // namespace ks::usage
