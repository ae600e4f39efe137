// The parsing of one block of the data file into column pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "load/block.hpp"

namespace ks::detail {

/// Parses the records of data[begin, size) into `out` (storage reused), as if `begin` were the
/// start of a record; `line_feeds_before` is added to the line counts it records. Storage is
/// sized for `rows_at_most` records (0 when unknown: it grows as needed).
void parse_records(const char* data, size_t size, size_t begin, bool at_end,
                   uint64_t line_feeds_before, const Layout& layout, size_t rows_at_most,
                   BlockResult& out);

/// Checks and parses a block that the reader has filled.
void parse_block(Block& block, const Layout& layout);

/// Throws the DataFileError of a quoted field that is never closed, naming the line it opened
/// on, after `line_feeds_before` line feeds.
[[noreturn]] void throw_open_quote(std::string_view source_name, uint64_t line_feeds_before);

}  // namespace ks::detail
