// The one figure `usage` has no measure for: how the selected durations spread over bins, read
// in a pass of its own that also finds the first row of each kind the data-quality notes count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

struct DurationPass {
    DurationHistogram histogram;
    /// The first row whose year, month, day and hour make no valid date, whatever is selected.
    std::optional<RowPlace> first_bad_date;
    /// The first selected row whose duration is missing or not a finite number.
    std::optional<RowPlace> first_left_out;
};

/// The durations of the rows `selection` keeps (its dates, period, clients and addresses, as
/// `usage` keeps them) counted in `bins` bins of `width` seconds, over `tables` in order. The
/// tables must hold the date, client, address and duration columns (MissingColumnError
/// otherwise).
DurationPass duration_pass(const usage::Query& selection, const std::vector<Table>& tables,
                           double width, size_t bins);

}  // namespace ks::report
