// The data file cut into blocks at line feeds, the parsing of one block into column pieces, and
// the joining of parsed blocks, in file order, into the table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/utf8_check.hpp"
#include "load/column_builder.hpp"
#include "table/table.hpp"

namespace ks::detail {

/// What the header and the first data line settled, and the columns kept as text from the start.
struct Layout {
    size_t width = 0;        // fields per row, labels included
    size_t label_count = 0;  // leading fields that label the rows
    std::vector<bool> text_columns;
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

/// Cuts the source into blocks of about `block_size` bytes that end after a line feed; a line
/// longer than a block makes its block longer. Reads are always `block_size` bytes asked.
class BlockReader {
  public:
    using ReadFn = std::function<size_t(char*, size_t)>;
    BlockReader(ReadFn read, size_t block_size) : read_(std::move(read)), block_size_(block_size) {}

    /// Fills `b` with the next block. A failing read is kept in b.read_failure, with the bytes
    /// that arrived before it.
    void fill(Block& b);
    /// Makes `b` (the block just filled, not the last) longer by at least one more line.
    void extend(Block& b);
    /// Bytes handed out in blocks so far.
    uint64_t delivered() const { return offset_; }
    /// Data of `bytes` bytes, fewer than a block, is read into a buffer of its own size rather
    /// than a whole block's: fresh memory is costly, and a small file is read for a quick answer.
    /// Data that turns out longer is read on in blocks as usual. 0 stands for unknown.
    void expect_data_size(uint64_t bytes) {
        if (bytes > 0 && bytes < block_size_) first_target_ = static_cast<size_t>(bytes) + 1;
    }

  private:
    void read_until_cut(Block& b, size_t filled, size_t target, size_t search_from);

    ReadFn read_;
    size_t block_size_;
    size_t first_target_ = 0;  // for the first fill only; 0 for a whole block
    std::vector<char> carry_;  // bytes read after the last cut
    uint64_t offset_ = 0;
};

/// Joins parsed blocks in file order. Each block's result was computed as if the block started a
/// record; when the block before ended inside a quoted field, the block is parsed again here
/// from the start of that record. Throws DataFileError for bytes that are not UTF-8 and for a
/// quoted field that is never closed, naming the line and byte in the whole data.
class TableAssembler {
  public:
    TableAssembler(std::string_view source_name, const Layout& layout);

    /// The data's length in bytes as now estimated (0: unknown), from which the columns size
    /// their storage; the reading thread may update it while blocks are added.
    void expect_data_bytes(uint64_t bytes) {
        expected_bytes_.store(bytes, std::memory_order_relaxed);
    }
    void add(Block& b);
    /// For a failed read: checks the bytes that arrived before the failure, then rethrows it.
    [[noreturn]] void fail_read(const Block& b);

    /// Columns that hold both numbers and texts: the data must be read again with them as text.
    std::vector<size_t> mixed_columns() const;
    /// The table; `names` are the header's names for the columns after the labels.
    Table finish(const std::vector<std::string>& names);
    std::vector<std::string>& warnings() { return warnings_; }

  private:
    /// Merges the pieces of `r`; after the last block each piece's storage is freed once merged,
    /// so that the columns that follow reuse it rather than fresh memory.
    void take(BlockResult& r, uint64_t line_feeds_before, bool last);
    /// Appends the bytes of `b` to the record carried from earlier blocks.
    void carry(const Block& b);

    std::string source_name_;
    const Layout& layout_;
    std::vector<ColumnMerger> columns_;
    size_t rows_ = 0;
    std::vector<std::string> warnings_;
    uint64_t line_feeds_ = 0;  // before the next block
    std::atomic<uint64_t> expected_bytes_{0};
    uint64_t planned_rows_ = 0;  // rows the columns have room for
    // The start of a record cut by the end of the previous block, and the line feeds before it.
    bool in_record_ = false;
    std::vector<char> carry_;
    size_t carry_size_ = 0;
    uint64_t carry_line_feeds_ = 0;
    BlockResult reparsed_;
};

}  // namespace ks::detail
