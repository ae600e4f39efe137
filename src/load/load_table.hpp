// Reading a comma-separated data file into the connection table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/kept_columns.hpp"
#include "table/table.hpp"

namespace ks {

/// How a data file is loaded; only `kept` changes the table, and none of it the warnings.
struct LoadOptions {
    /// What is kept of each column; every column is typed and keeps its ends whatever is asked.
    KeptColumns kept = KeptColumns::all();
    /// Parsing threads besides the reading one; 0 picks one for small files and otherwise one per
    /// usable CPU (worker_count), 1 parses on the calling thread.
    unsigned threads = 0;
    /// Bytes read at a time, and the rough size of the blocks parsed apart; 0 for the default.
    size_t block_size = 0;
    /// Shows a self-overwriting progress line on the error stream while a large file loads;
    /// the caller sets it only when the error stream can take it (progress_line_fits).
    bool show_progress = false;
};

/// Reads the data file at `path` (decompressed by its ending) into a table. Dropped over-long
/// lines are reported in `warnings`, one text each, in file order. Throws DataFileError when the
/// file cannot be read or parsed; the first problem in file order is the one reported.
Table load_table(const std::string& path, std::vector<std::string>& warnings,
                 const LoadOptions& options = {});

/// The same over text already in memory, read `block_size` bytes at a time with `threads`
/// parsing threads, keeping `kept`, as in LoadOptions; `source_name` names the input in error
/// messages.
Table parse_table(std::string_view text, std::vector<std::string>& warnings,
                  size_t block_size = 1 << 20, std::string_view source_name = "<text>",
                  unsigned threads = 1, const KeptColumns& kept = KeptColumns::all());

}  // namespace ks
