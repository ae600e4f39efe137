// A stretch of the data file that ends after a line feed, and what parsing it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "io/utf8_check.hpp"
#include "load/block_sink.hpp"
#include "load/column_builder.hpp"

namespace ks::detail {

/// What the header and the first data line settled, the columns kept as text from the start, and
/// what is kept of each column.
struct Layout {
    size_t width = 0;        // fields per row, labels included
    size_t label_count = 0;  // leading fields that label the rows
    std::vector<bool> text_columns;
    std::vector<Keep> keep;
    // The value whose rows are kept, for a column kept at Keep::rows_equal.
    std::vector<std::optional<Value>> compared;
    // Takes the rows instead of the table, when set (see LoadOptions::sink).
    const BlockSink* sink = nullptr;
};

/// An over-long line that is dropped.
struct SkippedLine {
    uint64_t line_feeds;  // line feeds between the start of the parse and the line
    size_t fields;
};

/// What parsing one block found.
struct BlockResult {
    Utf8Check utf8;
    std::vector<ColumnPiece> pieces;
    size_t rows = 0;
    std::vector<SkippedLine> skipped;
    // Pieces that met their first cell that is not a number in the record being parsed.
    std::vector<NonNumberNote*> non_numbers_waiting;
    // A quoted field still open where the block ends: the record starting at `open_at`, after
    // `open_line_feeds` line feeds, goes on in the next block.
    bool open = false;
    size_t open_at = 0;
    uint64_t open_line_feeds = 0;
};

/// A byte buffer that leaves fresh memory untouched until it is written.
class ByteBuffer {
  public:
    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    size_t capacity() const { return capacity_; }
    /// Makes room for `n` bytes, keeping the first `keep`.
    void reserve(size_t n, size_t keep) {
        if (n <= capacity_) return;
        auto fresh = std::make_unique_for_overwrite<char[]>(n);
        if (keep > 0) std::memcpy(fresh.get(), data_.get(), keep);
        data_ = std::move(fresh);
        capacity_ = n;
    }

  private:
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
};

/// A stretch of the data that ends just after a line feed, unless it is the last one. Its
/// buffer and result storage are reused from block to block.
struct Block {
    ByteBuffer bytes;  // `size` bytes of data, then scan_padding zero bytes
    size_t size = 0;
    uint64_t offset = 0;  // position of bytes[0] in the data
    bool last = false;
    // Where records start: after the header in the first block, 0 elsewhere.
    size_t parse_from = 0;
    uint64_t line_feeds_before_parse = 0;
    // A read of the source failed while this block was filled: `size` bytes arrived before.
    std::exception_ptr read_failure;
    uint64_t sequence = 0;
    BlockResult result;
};

}  // namespace ks::detail
