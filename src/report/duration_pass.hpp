// The durations of the selected rows, read in a pass of their own for what `usage` gives no
// measure of (their spread over bins). The same pass counts what needs no sum of durations, so
// that `usage` questions are not asked for it: the load by weekday and hour, the connections by
// address; and it finds the first row of each kind that the data-quality notes count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "table/table.hpp"
#include "usage/query.hpp"

namespace ks::report {

struct DurationHistogram {
    /// Seconds per bin; 0 when nothing is counted.
    double width = 0;
    /// Bin i counts the durations from i * width up to (i + 1) * width, the last bin every
    /// duration from its start up, the first every duration below `width` (negative ones too).
    std::vector<int64_t> counts;
};

/// A row of the tables read: the table's position and the row's, both from 0.
struct RowPlace {
    size_t table = 0;
    size_t row = 0;
};

/// Connections by weekday (0 for Monday) and hour of day.
using LoadCounts = std::array<std::array<int64_t, 24>, 7>;

struct DurationPass {
    /// The selected rows with a valid date, by weekday and hour of day.
    LoadCounts load{};
    /// Every finite duration of the selected rows, in seconds, in no particular order.
    std::vector<double> durations;
    /// The selected rows by address: each address's text and count, in no particular order,
    /// and the rows without an address.
    std::vector<std::pair<std::string, int64_t>> by_address;
    int64_t without_address = 0;
    /// The first row whose year, month, day and hour make no valid date, whatever is selected.
    std::optional<RowPlace> first_bad_date;
    /// The first selected row whose duration is missing or not a finite number.
    std::optional<RowPlace> first_left_out;
};

/// The durations of the rows that `selection` keeps (its dates, period, clients and
/// addresses, as `usage` keeps them), over `tables` in order. The tables must hold the date,
/// duration and address columns, and the client column when clients are filtered
/// (MissingColumnError otherwise).
DurationPass duration_pass(const usage::Query& selection, const std::vector<const Table*>& tables);

/// `durations` counted in bins of round width up to their 99th percentile `p99`, the longer
/// ones in the last bin, so that a few hour-long connections do not squash every other bar.
DurationHistogram histogram_of(const std::vector<double>& durations, double p99);

}  // namespace ks::report
