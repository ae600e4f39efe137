// A `usage` question as parsed from the command line: what to group by, select, measure and show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::usage {

/// What rows are grouped by; the keys order the output columns.
enum class Key : uint8_t { client, ip, year, month, day, hour, hour_of_day, weekday, status };

/// What is computed for each group.
enum class Measure : uint8_t {
    connections,
    failed,
    failed_pct,
    audio,
    mean,
    min,
    max,
    p50,
    p90,
    p95,
    p99,
    ticks,
    clients,
    ips,
    first,
    last,
    audio_pct,
};

/// The unit durations are shown in.
enum class Unit : uint8_t { second, minute, hour };

enum class Format : uint8_t { text, csv, tsv, json, ndjson };

/// Which connections `--ok` / `--failed` keep; `failed` means `blocks` is 0.
enum class StatusFilter : uint8_t { any, ok, failed };

/// The names as written on the command line and in every output's header.
std::string_view key_name(Key key);
std::string_view measure_name(Measure measure);
std::string_view unit_name(Unit unit);
std::string_view format_name(Format format);

/// Whether the key needs the date columns (year, month, day, hour).
bool is_date_key(Key key);
/// Whether the measure reads `audio_duration`.
bool reads_durations(Measure measure);

/// One parsed `usage` command line. Date bounds are hour numbers (see date_hour.hpp): hours since
/// 1970-01-01 00h, so that an inclusive range is two integer comparisons per row.
struct Query {
    std::vector<Key> keys;
    std::vector<Measure> measures{Measure::connections, Measure::failed, Measure::audio,
                                  Measure::ticks};

    /// Inclusive bounds, as hour numbers; `--until 2024-02` is the last hour of February.
    std::optional<int64_t> since;
    std::optional<int64_t> until;
    /// The bounds as given, for machine formats that repeat the query.
    std::string since_text;
    std::string until_text;
    /// One period as in `stream`: a month needs a year, a day needs a month.
    std::optional<int64_t> year;
    std::optional<int64_t> month;
    std::optional<int64_t> day;
    /// Any of these names (empty: every client, every address).
    std::vector<std::string> clients;
    std::vector<std::string> ips;
    StatusFilter status = StatusFilter::any;

    Unit unit = Unit::hour;
    /// Seconds per tick, 1 or more.
    int64_t tick = 15;
    /// Sorted by this measure, descending, ties by the keys; by the keys ascending when absent.
    std::optional<Measure> sort;
    /// Keep this many rows (1 or more) and fold the rest into one `(other)` row.
    std::optional<size_t> top;
    /// Machine formats other than JSON carry the `(total)` row only when asked.
    bool totals = false;
    Format format = Format::text;
    /// In the order given; `-` is standard input. Empty: the data file found as for the other
    /// commands.
    std::vector<std::string> files;

    /// Whether a row needs a valid date to be counted (a date key or a date filter is used).
    bool needs_dates() const;
};

}  // namespace ks::usage
