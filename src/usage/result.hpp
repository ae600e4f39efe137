// The answer to a `usage` query: one row per group, the `(other)` and `(total)` rows, and what was
// left out on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/query.hpp"

namespace ks::usage {

/// One key of one row. Texts (client, ip) are held; every other key is a number that orders the
/// rows as the key reads: the year; for `month` year * 12 + month - 1; for `day` the day number
/// and for `hour` the hour number (date_hour.hpp); 0-23 for `hour-of-day`; 0 (Monday) to 6
/// (Sunday) for `weekday`; 0 (ok) or 1 (failed) for `status`.
struct KeyValue {
    int64_t number = 0;
    std::string text;
};

/// The value of one measure in one row.
struct Cell {
    enum class Kind : uint8_t {
        count,      // `count`: connections, failed, ticks, clients, ips
        number,     // `number`: durations in the query's unit, percentages 0-100
        date_hour,  // `count` holds an hour number: first, last
        none,       // nothing to measure: no duration for a duration measure, no row for a date
    };
    Kind kind = Kind::none;
    int64_t count = 0;
    double number = 0;
};

/// One output row: its keys (in the query's key order) and its measures (in the query's measure
/// order).
struct Row {
    std::vector<KeyValue> keys;
    std::vector<Cell> values;
};

struct Result {
    /// The rows, sorted and cut to `--top`.
    std::vector<Row> rows;
    /// With `--top`, every row beyond it aggregated as one (its keys are empty): absent when
    /// there was nothing beyond.
    std::optional<Row> other;
    /// Every selected row aggregated as one (its keys are empty).
    Row total;
    /// Lines dropped while reading, for being too long.
    int64_t dropped_lines = 0;
    /// Rows left out because a date key or filter needed their date and it was missing or invalid.
    int64_t bad_date_rows = 0;
    /// Selected rows whose duration was missing or not a finite number, left out of the
    /// duration measures.
    int64_t left_out_durations = 0;
    /// The warnings for the error stream, in the order they arose.
    std::vector<std::string> warnings;

    /// Lines of the input that count in no row: dropped or without a valid date.
    int64_t skipped_lines() const { return dropped_lines + bad_date_rows; }
};

/// The text of a key as every format writes it (not escaped): `2024-06`, `2024-06-13 10`, `Mon`,
/// `ok`, a client's name.
std::string key_text(Key key, const KeyValue& value);

}  // namespace ks::usage
