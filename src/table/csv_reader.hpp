// Reading a comma-separated data file into the connection table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.hpp"

namespace ks {

/// Reads the data file at `path` (decompressed by its ending) into a table. Dropped over-long
/// lines are reported in `warnings`, one text each, in file order. Throws DataFileError when the
/// file cannot be read or parsed.
Table load_table(const std::string& path, std::vector<std::string>& warnings);

/// The same over text already in memory, fed to the reader in blocks of `block_size` bytes;
/// `source_name` names the input in error messages.
Table parse_table(std::string_view text, std::vector<std::string>& warnings,
                  size_t block_size = 1 << 20, std::string_view source_name = "<text>");

}  // namespace ks
