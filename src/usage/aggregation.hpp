// The `usage` answer built table by table: one pass over each loaded table computes every
// measure asked for, into groups shared by all the tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table/kept_columns.hpp"
#include "table/table.hpp"
#include "usage/accumulator.hpp"
#include "usage/group_table.hpp"
#include "usage/query.hpp"
#include "usage/result.hpp"
#include "usage/text_ids.hpp"

namespace ks::usage {

/// The columns a query reads, by name in every file: several files are matched by their headers,
/// so the time of day is the column named `hour` here, not the fourth whatever its name.
inline constexpr std::string_view client_column = "client";
inline constexpr std::string_view ip_column = "ip";
inline constexpr std::string_view blocks_column = "blocks";
inline constexpr std::string_view duration_column = "audio_duration";
inline constexpr std::string_view date_columns[4] = {"year", "month", "day", "hour"};

/// The columns `query` reads, and only those, for LoadOptions::kept.
KeptColumns kept_columns(const Query& query);

/// Groups fall into shards by the high bits of their hash, so that the stretches' groups are
/// merged on several threads, each into shards of its own.
struct GroupShard {
    GroupTable groups;
    std::vector<Accumulator> accumulators;
};
inline constexpr size_t shard_bits = 6;

/// The groups of one query over every table added so far, and what was left out. Keeps the
/// query by reference.
class Aggregation {
  public:
    explicit Aggregation(const Query& query);

    /// Adds the selected rows of `table` (loaded with kept_columns). Throws MissingColumnError
    /// naming the table's source when a column the query reads is absent.
    void add(const Table& table);
    /// Adds lines dropped while reading.
    void add_dropped(int64_t lines) { dropped_ += lines; }

    /// The answer: rows sorted, cut to --top with their (other), the (total), the warnings.
    Result finish();

  private:
    /// The keys of a group from its key numbers, texts looked up.
    std::vector<KeyValue> keys_of(const int64_t* numbers) const;

    const Query& query_;
    Needs needs_;
    TextIds clients_;
    TextIds ips_;
    std::vector<GroupShard> shards_;
    int64_t dropped_ = 0;
    int64_t bad_dates_ = 0;
    int64_t left_out_ = 0;
};

}  // namespace ks::usage
