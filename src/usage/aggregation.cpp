// The groups of a `usage` answer, from loaded tables or from files folded block by block.
#include "usage/aggregation.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
#include "usage/file_fold.hpp"
#include "usage/part_ids.hpp"
#include "usage/row_pass.hpp"

namespace ks::usage {

namespace {

/// Everything a pass over one table reads, prepared before the rows are shared out.
struct TableCells {
    WholeCells dates[4];
    WholeCells blocks;
    RealCells durations;
    IdCells clients;
    IdCells ips;
};

/// Where each stretch group goes: its groups ordered by shard, and where each shard's begin;
/// and where each group's samples begin in Partial::samples, when it carries them.
struct ShardOrder {
    std::vector<uint32_t> groups;
    uint32_t begin[shard_count + 1] = {};
    std::vector<size_t> samples_at;
};

// Carried samples move over this many stretches at a time, each stretch's freed once moved, so
// that the durations are held about once while they move.
constexpr size_t stretches_per_move = 32;

/// The groups of every stretch that fall in shard `s` merged into it; `number_in` receives
/// their numbers there. Samples: with SampleMode::placed, `places` receives where each group's
/// durations go; with SampleMode::carried, the groups get their exact room for the samples that
/// move over afterwards (move_samples).
void merge_into(GroupShard& shard, size_t s, SampleMode mode, std::vector<Partial>& parts,
                const std::vector<ShardOrder>& order, std::vector<std::vector<uint32_t>>& number_in,
                std::vector<std::vector<double*>>& places) {
    std::vector<int64_t> gained;
    const auto each_group = [&](const auto& f) {
        for (size_t p = 0; p < parts.size(); ++p) {
            const ShardOrder& o = order[p];
            for (uint32_t at = o.begin[s]; at < o.begin[s + 1]; ++at)
                f(p, o.groups[at]);
        }
    };
    each_group([&](size_t p, uint32_t g) {
        Partial& part = parts[p];
        const uint32_t to = shard.groups.find_or_add(part.groups.key(g));
        if (to == shard.accumulators.size()) shard.accumulators.emplace_back();
        number_in[p][g] = to;
        if (mode == SampleMode::none) {
            shard.accumulators[to].merge(std::move(part.accumulators[g]));
            return;
        }
        gained.resize(shard.accumulators.size());
        gained[to] += part.accumulators[g].durations;
    });
    if (mode == SampleMode::none) return;

    // The percentiles need every duration by group; each group's samples are given their exact
    // room once. Groups of earlier tables that this one does not reach gain nothing.
    gained.resize(shard.accumulators.size());
    std::vector<size_t> cursor(shard.accumulators.size());
    for (size_t g = 0; g < shard.accumulators.size(); ++g) {
        if (gained[g] == 0 && mode == SampleMode::carried) continue;
        std::vector<double>& samples = shard.accumulators[g].spread_of().samples;
        cursor[g] = samples.size();
        const size_t size = samples.size() + static_cast<size_t>(gained[g]);
        samples.reserve(size);
        // Placed samples are written by a second pass over the rows, the column's durations
        // being held meanwhile: twice, but never a third time in growing buffers.
        if (mode == SampleMode::placed) samples.resize(size);
        shard.accumulators[g].spread->partitioned = 0;
    }
    each_group([&](size_t p, uint32_t g) {
        const uint32_t to = number_in[p][g];
        Accumulator& from = parts[p].accumulators[g];
        if (mode == SampleMode::placed) {
            places[p][g] = shard.accumulators[to].spread->samples.data() + cursor[to];
            cursor[to] += static_cast<size_t>(from.durations);
        }
        shard.accumulators[to].merge(std::move(from));
    });
}

/// Appends the carried samples of stretches [first, last) that fall in shard `s` to its groups.
void move_samples(GroupShard& shard, size_t s, const std::vector<Partial>& parts, size_t first,
                  size_t last, const std::vector<ShardOrder>& order,
                  const std::vector<std::vector<uint32_t>>& number_in) {
    for (size_t p = first; p < last; ++p) {
        const ShardOrder& o = order[p];
        for (uint32_t at = o.begin[s]; at < o.begin[s + 1]; ++at) {
            const uint32_t g = o.groups[at];
            const Accumulator& from = parts[p].accumulators[g];
            if (from.durations == 0) continue;
            const double* begin = parts[p].samples.data() + o.samples_at[g];
            std::vector<double>& samples = shard.accumulators[number_in[p][g]].spread->samples;
            samples.insert(samples.end(), begin, begin + from.durations);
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
      shards_(group_shards(query.keys.size())) {}

void Aggregation::require_columns(const Table& table) const {
    const Reads reads = reads_of(query_, needs_);
    if (reads.dates)
        for (const std::string_view name : date_columns)
            require_column(table, name);
    if (reads.blocks) require_column(table, blocks_column);
    if (reads.durations) require_column(table, duration_column);
    if (reads.client) require_column(table, client_column);
    if (reads.ip) require_column(table, ip_column);
}

void Aggregation::add_file(const std::string& path, LoadOptions options,
                           std::vector<std::string>& warnings) {
    const Reads reads = reads_of(query_, needs_);
    FileFold fold(query_, needs_, clients_, ips_, texts_mutex_);
    options.sink = &fold.sink();
    const Table table = load_table(path, warnings, options);
    if (!fold.has_columns()) require_columns(table);
    if (fold.numbers_as_ids()) {
        // Ids are the texts of a client or address column as loaded, and a column of numbers
        // loads as numbers: such a file was read again as a table (also from a pipe, which the
        // load keeps a copy of).
        add(table);
        return;
    }
    JoinedParts::Taken taken = fold.take_parts();
    const std::lock_guard lock(shards_mutex_);
    bad_dates_ += taken.bad_dates;
    left_out_ += taken.left_out;
    // The groups merged while the file loaded are in shards like these: the first file's are
    // taken over whole.
    std::vector<Partial>& parts = taken.waiting;
    for (size_t s = 0; s < shards_.size(); ++s) {
        GroupShard& merged = taken.merged[s];
        if (merged.accumulators.empty()) continue;
        if (shards_[s].accumulators.empty()) {
            shards_[s] = std::move(merged);
            continue;
        }
        Partial& part = parts.emplace_back();
        part.groups = std::move(merged.groups);
        part.accumulators = std::move(merged.accumulators);
    }
    merge(parts, needs_.samples ? SampleMode::carried : SampleMode::none,
          [&](Partial& part) { use_load_ids(part, query_, reads); });
}

void Aggregation::add_group(const int64_t* key, Accumulator&& acc) {
    const std::lock_guard lock(shards_mutex_);
    merge_into(shards_, key, std::move(acc));
}

void Aggregation::add(const Table& table) {
    // The ids are read while the rows are, and must not move meanwhile.
    const std::scoped_lock lock(texts_mutex_, shards_mutex_);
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

    const IdFilters filters{clients_.filters() ? clients_.kept_flags() : nullptr,
                            ips_.filters() ? ips_.kept_flags() : nullptr};
    const DirectIndex index =
        direct_index(query_, clients_.size(), ips_.size(), cells.dates[0], table.rows);
    std::vector<Partial> parts =
        by_stretch<Partial>(table.rows, 4096, [&](size_t begin, size_t end) {
            return pass(query_, needs_, reads, cells, filters, index, begin, end);
        });
    const SampleMode mode = needs_.samples ? SampleMode::placed : SampleMode::none;
    std::vector<std::vector<double*>> places = merge(parts, mode, nullptr);
    if (!needs_.samples) return;

    by_stretch<int>(table.rows, 4096, [&](size_t begin, size_t end) {
        const size_t p = begin / stretch_rows;
        std::vector<double*>& place = places[p];
        int64_t bad_dates = 0;
        each_row(query_, reads, cells, filters, index, begin, end, parts[p].groups, bad_dates,
                 [&](uint32_t g, bool, double duration, int64_t, int64_t, const RowDate&) {
                     if (std::isfinite(duration)) *place[g]++ = duration;
                 });
        return 0;
    });
}

std::vector<std::vector<double*>> Aggregation::merge(std::vector<Partial>& parts, SampleMode mode,
                                                     const std::function<void(Partial&)>& prepare) {
    for (const Partial& part : parts) {
        bad_dates_ += part.bad_dates;
        left_out_ += part.left_out;
    }
    size_t stretch_groups = 0;
    for (const Partial& part : parts)
        stretch_groups += part.groups.size();
    // A few groups merge faster than threads start.
    const unsigned threads = stretch_groups < (size_t{1} << 16) ? 1 : worker_count(parts.size());
    std::vector<ShardOrder> order(parts.size());
    std::vector<std::vector<uint32_t>> number_in(parts.size());
    std::vector<std::vector<double*>> places(parts.size());
    std::atomic<size_t> next{0};
    run_workers(threads, [&](unsigned) {
        std::vector<uint8_t> shard_in;
        for (size_t p = next++; p < parts.size(); p = next++) {
            if (prepare) prepare(parts[p]);
            const GroupTable& groups = parts[p].groups;
            shard_in.resize(groups.size());
            ShardOrder& o = order[p];
            for (size_t g = 0; g < groups.size(); ++g) {
                shard_in[g] = static_cast<uint8_t>(shard_of(groups, groups.key(g)));
                ++o.begin[shard_in[g] + 1];
            }
            for (size_t s = 0; s < shards_.size(); ++s)
                o.begin[s + 1] += o.begin[s];
            o.groups.resize(groups.size());
            std::vector<uint32_t> cursor(o.begin, o.begin + shards_.size());
            for (size_t g = 0; g < groups.size(); ++g)
                o.groups[cursor[shard_in[g]]++] = static_cast<uint32_t>(g);
            number_in[p].resize(groups.size());
            if (mode == SampleMode::placed) places[p].resize(groups.size());
            if (mode == SampleMode::carried) {
                o.samples_at.assign(groups.size(), 0);
                for (size_t g = 1; g < groups.size(); ++g)
                    o.samples_at[g] = o.samples_at[g - 1] +
                                      static_cast<size_t>(parts[p].accumulators[g - 1].durations);
            }
        }
    });
    next = 0;
    run_workers(threads, [&](unsigned) {
        for (size_t s = next++; s < shards_.size(); s = next++)
            merge_into(shards_[s], s, mode, parts, order, number_in, places);
    });
    if (mode != SampleMode::carried) return places;
    for (size_t first = 0; first < parts.size(); first += stretches_per_move) {
        const size_t last = std::min(parts.size(), first + stretches_per_move);
        next = 0;
        run_workers(threads, [&](unsigned) {
            for (size_t s = next++; s < shards_.size(); s = next++)
                move_samples(shards_[s], s, parts, first, last, order, number_in);
        });
        for (size_t p = first; p < last; ++p)
            parts[p].samples = std::vector<double>();
#if defined(__GLIBC__)
        // The stretches' samples were many small blocks, which the allocator keeps for reuse
        // rather than giving back; the groups' samples are large ones, which it never takes
        // from there: without this, the durations would stay held twice.
        ::malloc_trim(0);
#endif
    }
    return places;
}

}  // namespace ks::usage
