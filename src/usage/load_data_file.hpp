// Loading one data file named on the command line of `usage` or `report`.
#pragma once

#include <string>
#include <vector>

#include "load/load_table.hpp"
#include "table/kept_columns.hpp"
#include "table/table.hpp"
#include "usage/query.hpp"

namespace ks::usage {

/// The files of `query`, or the data file found as for the other commands when none is given.
std::vector<std::string> data_paths(const Query& query);

/// How a file named on the command line loads, keeping `kept`: `-` is standard input, pipes and
/// FIFOs are read to their end, the compression is told by the first bytes. Throws
/// InvalidFilePathException for a path that names nothing or a directory.
LoadOptions data_file_options(const std::string& path, const KeptColumns& kept);

/// Loads `path` (`-` is standard input; compression told by the first bytes) keeping `kept`;
/// the lines dropped for their length are added to `warnings`, one text each. Throws
/// InvalidFilePathException for a path that names nothing or a directory, DataFileError for a
/// file that cannot be read.
Table load_data_file(const std::string& path, const KeptColumns& kept,
                     std::vector<std::string>& warnings);

/// Writes a warning on the error stream, escaped, on a line of its own.
void write_warning(const std::string& text);

}  // namespace ks::usage
