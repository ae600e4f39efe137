// Reading a comma-separated data file into the connection table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "io/data_reader.hpp"
#include "load/block_sink.hpp"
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
    /// Chooses the decoder from the data's first bytes (gzip, bzip2, xz, zip or zstd magic, else
    /// plain) instead of from the path's ending, so that a rotated "report.csv.1" holding gzip
    /// data reads; false keeps the choice by ending of the other commands.
    bool detect_format = false;
    /// Reads the path "-" as standard input, named standard_input_name (io/data_reader.hpp) in
    /// messages and Table::source. Standard input, pipes and FIFOs are read once, to
    /// their end; their bytes are kept in an unlinked temporary file (under $TMPDIR, else /tmp)
    /// for the second pass that a column mixing numbers and texts needs.
    bool allow_stdin = false;
    /// Hands the rows to this sink block by block and keeps none (see BlockSink), unless it asks
    /// for the table after all; must outlive the call.
    const BlockSink* sink = nullptr;
};

/// Reads the data file at `path` (decompressed by its ending, or by its first bytes with
/// `detect_format`) into a table. Dropped over-long lines are reported in `warnings`, one text
/// each, in file order. Throws DataFileError naming the file when it cannot be opened, read,
/// decompressed (damaged or truncated data) or parsed; the first problem in file order is the
/// one reported. A file is loaded whole; several files are several calls, each its own table,
/// and a column that a query needs is looked up with require_column (table/require_column.hpp),
/// whose MissingColumnError names the file, the column and the columns the file has.
Table load_table(const std::string& path, std::vector<std::string>& warnings,
                 const LoadOptions& options = {});

/// The same over text already in memory, read `block_size` bytes at a time with `threads`
/// parsing threads, keeping `kept`, as in LoadOptions; `source_name` names the input in error
/// messages.
Table parse_table(std::string_view text, std::vector<std::string>& warnings,
                  size_t block_size = 1 << 20, std::string_view source_name = "<text>",
                  unsigned threads = 1, const KeptColumns& kept = KeptColumns::all());

}  // namespace ks
