// The `usage` command from its query to its output: load each file, aggregate, write.
#pragma once

#include <string>
#include <vector>

#include "io/output.hpp"
#include "table/table.hpp"
#include "usage/query.hpp"
#include "usage/result.hpp"

namespace ks::usage {

/// The answer to `query` over `tables`, as if they were one table in this order.
Result answer(const Query& query, const std::vector<Table>& tables);

/// Loads the query's files one after the other (the data file found as for the other commands
/// when none is given), each keeping only the columns the query reads, aggregates them, writes
/// the warnings to the error stream and the answer to `out`. Throws InvalidFilePathException
/// for a path that names nothing or a directory, DataFileError for a file that cannot be read,
/// MissingColumnError for a file without a column the query reads.
void run_usage(const Query& query, Output& out);

}  // namespace ks::usage
