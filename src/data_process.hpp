// The statistics: aggregates, unit conversion and tick counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "io/output.hpp"
#include "table/selection.hpp"
#include "table/value.hpp"

namespace ks {

/// Static operations without state. `sum`, `max`, `min`, `mean` and the tick count skip missing
/// cells and cells that are not finite numbers: a text column gives the numbers its texts read as
/// (by the rules that type the columns) and, like a real column, real results.
class DataProcess {
  public:
    DataProcess() = delete;

    /// The number of non-missing cells, numbers or not.
    static int64_t count(const Selection& values);

    /// The aggregate named "sum" (an integer for an integer column, a real otherwise; 0 over no
    /// values), "max" or "min" (the largest or smallest cell, of the column's type), or "mean"
    /// (sum divided by count, always a real); "max", "min" and "mean" are not-a-number over no
    /// values. Throws InvalidArgument for any other name.
    static Value aggregate(std::string_view name, const Selection& values);
    /// The same per group, keyed and ordered like the groups.
    static std::vector<Value> aggregate(std::string_view name, const DurationGroups& groups);

    /// `duration` truncated toward zero: as an integer for "S", "s", "second", divided by 60 for
    /// "M", "m", "minute", by 3600 for "H", "h", "houre". Any other unit prints "Wrong unit: %s"
    /// to `out` and yields nothing. A not-a-number duration converts to not-a-number.
    static std::optional<Value> value_to_unit(std::string_view unit, const Value& duration,
                                              Output& out);

    /// The ticks of `tick_value` seconds that the durations take up, each duration truncated
    /// toward zero and rounded up to whole ticks; zero durations are skipped, and so are the
    /// cells that the aggregates skip.
    /// `tick_value` must be at least 1 (the command line sees to it); throws InvalidArgument
    /// otherwise.
    static int64_t get_ticks(const Selection& data_input, int64_t tick_value);
    static std::vector<int64_t> get_ticks(const DurationGroups& groups, int64_t tick_value);
};

}  // namespace ks
