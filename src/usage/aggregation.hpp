// The `usage` answer built table by table: one pass over each loaded table computes every
// measure asked for, into groups shared by all the tables.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "load/load_table.hpp"
#include "table/kept_columns.hpp"
#include "table/table.hpp"
#include "usage/accumulator.hpp"
#include "usage/group_shard.hpp"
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

/// How the durations of the percentiles reach the groups when stretches merge: not at all, by a
/// second pass over the rows into the places the merge made, or carried by the stretches.
enum class SampleMode : uint8_t { none, placed, carried };

struct Partial;

/// The groups of one query over every table added so far, and what was left out. Keeps the
/// query by reference. Tables and files may be added from several threads at once.
class Aggregation {
  public:
    explicit Aggregation(const Query& query);

    /// Adds the selected rows of `table` (loaded with kept_columns). Throws MissingColumnError
    /// naming the table's source when a column the query reads is absent.
    void add(const Table& table);
    /// Loads the data file at `path` with `options` and adds its selected rows, folding each
    /// block as it is parsed rather than keeping the columns (a file whose client or address
    /// column holds only numbers is loaded into a table after all); the load's warnings go to
    /// `warnings`. Fails as load_table and add do, in the same order.
    void add_file(const std::string& path, LoadOptions options, std::vector<std::string>& warnings);
    /// Adds a group gathered by a caller that reads the rows itself: `key` holds one number
    /// per key of the query, a client or address being an id of the texts given to use_texts;
    /// `acc` is what the group's rows gathered.
    void add_group(const int64_t* key, Accumulator&& acc);
    /// The texts of the ids of groups added by add_group.
    void use_texts(const TextIds& clients, const TextIds& ips) {
        const std::lock_guard lock(texts_mutex_);
        clients_ = clients;
        ips_ = ips;
    }
    /// Adds rows left out for their date and durations left out, counted by such a caller.
    void add_left_out(int64_t bad_dates, int64_t left_out) {
        const std::lock_guard lock(shards_mutex_);
        bad_dates_ += bad_dates;
        left_out_ += left_out;
    }
    /// Adds lines dropped while reading.
    void add_dropped(int64_t lines) {
        const std::lock_guard lock(shards_mutex_);
        dropped_ += lines;
    }

    /// The answer: rows sorted, cut to --top with their (other), the (total), the warnings.
    /// Gives the groups' memory back: it is called once, after every table is added.
    Result finish();

  private:
    /// Looks up every column the query reads, in a fixed order, so that a missing one fails
    /// the same whichever way the table was read.
    void require_columns(const Table& table) const;
    /// Merges the stretches' groups into the shards, after prepare(part) on each (when given);
    /// with SampleMode::placed, where each stretch group's durations go.
    std::vector<std::vector<double*>> merge(std::vector<Partial>& parts, SampleMode mode,
                                            const std::function<void(Partial&)>& prepare);
    /// The keys of a group from its key numbers, texts looked up.
    std::vector<KeyValue> keys_of(const int64_t* numbers) const;

    const Query& query_;
    Needs needs_;
    std::mutex texts_mutex_;  // guards clients_ and ips_
    TextIds clients_;
    TextIds ips_;
    std::mutex shards_mutex_;  // guards shards_ and the counts below
    // Groups fall into shards by the high bits of their hash, so that the stretches' groups are
    // merged on several threads, each into shards of its own.
    std::vector<GroupShard> shards_;
    int64_t dropped_ = 0;
    int64_t bad_dates_ = 0;
    int64_t left_out_ = 0;
};

}  // namespace ks::usage
