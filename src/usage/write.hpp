// Writing a `usage` answer in the format asked for.
#pragma once

#include "io/output.hpp"
#include "usage/query.hpp"
#include "usage/result.hpp"

namespace ks::usage {

/// Writes `result` for `query` in `format` to `out`: no banner, no echo of the table.
void write_usage(const Result& result, const Query& query, Format format, Output& out);

}  // namespace ks::usage
