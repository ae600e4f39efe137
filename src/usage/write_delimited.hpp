// A `usage` answer as CSV or TSV: a header row of key and measure names, then one line per row.
#pragma once

#include "io/output.hpp"
#include "usage/query.hpp"
#include "usage/result.hpp"

namespace ks::usage {

/// Writes the header `client,month,connections,...` (the names as given), the groups, the
/// `(other)` row when `--top` left one, and the `(total)` row with `--totals`; every line ends in
/// a line feed. Data texts are exact (quoted where needed); a value that is not there is an empty
/// field.
void write_csv(const Result& result, const Query& query, Output& out);

/// The same rows as `write_csv`, fields separated by tabs, with tab, line feed, carriage return
/// and backslash in data texts written as `\t`, `\n`, `\r`, `\\`.
void write_tsv(const Result& result, const Query& query, Output& out);

}  // namespace ks::usage
