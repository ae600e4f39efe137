// A `usage` answer as one JSON document (schema `kestrovane-stats.usage/1`) or as NDJSON lines.
#pragma once

#include <string_view>

#include "io/output.hpp"
#include "usage/query.hpp"
#include "usage/result.hpp"

namespace ks::usage {

/// The name and version of the JSON document's layout. Scripts rely on it: a change that can
/// break a reader of the document takes a new version.
inline constexpr std::string_view usage_schema = "kestrovane-stats.usage/1";

/// Writes one document, ending in a line feed:
/// `{"schema": ..., "query": {...}, "rows": [...], "other": {...} or null, "total": {...},
///   "skipped_lines": N, "left_out_durations": N}`.
/// Each row object holds every key (as the text output writes it: always a string) and every
/// measure (counts as integers, durations and percentages as numbers, `first`/`last` as
/// strings, null where there is no value); in `other` and `total` every key reads `(other)` or
/// `(total)`.
void write_json(const Result& result, const Query& query, Output& out);

/// One row object per line, as in `write_json`: the groups, `(other)` when there is one, and
/// `(total)` with `--totals`.
void write_ndjson(const Result& result, const Query& query, Output& out);

}  // namespace ks::usage
