// A `usage` answer as a table for people: aligned columns under a header row.
#pragma once

#include <string>

#include "io/output.hpp"
#include "usage/query.hpp"
#include "usage/result.hpp"

namespace ks::usage {

/// The text of one measure as the table shows it: counts in digits, durations with 3 decimals,
/// percentages with 1, `first`/`last` like the `hour` key, `-` where there is no value.
std::string cell_text(Measure measure, const Cell& cell);

/// Writes a header row (key names, then measure names), one line per group, the `(other)` row
/// when there is one and the `(total)` row; without keys, the
/// one row, which is the total. Keys are left-aligned, measures right-aligned,
/// columns two spaces apart; texts from the data are escaped.
void write_text(const Result& result, const Query& query, Output& out);

}  // namespace ks::usage
