// The data cut into blocks at line feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "load/block.hpp"

namespace ks::detail {

/// The longest line the reader holds, line feed aside. Far above any real record; it bounds the
/// memory that a line without end (a file of zeros, a damaged file) can take.
constexpr size_t max_line_bytes = size_t{256} << 20;

/// Kept in Block::read_failure when a line is longer than the reader's limit; the line starts at
/// the block's `size`.
struct LineTooLong {
    size_t limit;
};

/// Cuts the source into blocks of about `block_size` bytes that end after a line feed; a line
/// longer than a block makes its block longer, up to `max_line` bytes (no less than
/// `block_size`).
class BlockReader {
  public:
    using ReadFn = std::function<size_t(char*, size_t)>;
    BlockReader(ReadFn read, size_t block_size, size_t max_line = max_line_bytes)
        : read_(std::move(read)), block_size_(block_size), max_line_(max_line) {}

    /// Fills `b` with the next block. A failing read is kept in b.read_failure, with the bytes
    /// that arrived before it; so is a line longer than the limit (LineTooLong), with the bytes
    /// before that line.
    void fill(Block& b);
    /// Makes `b` (the block just filled, not the last) longer by at least one more line, or
    /// fails it as fill() does.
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
    void read_until_cut(Block& b, size_t filled, size_t target, size_t line_start);

    ReadFn read_;
    size_t block_size_;
    size_t max_line_;
    size_t first_target_ = 0;  // for the first fill only; 0 for a whole block
    std::vector<char> carry_;  // bytes read after the last cut
    uint64_t offset_ = 0;
};

/// Rethrows the read failure kept in `b`. A line too long becomes the DataFileError that names
/// `source_name` and the line, which follows `line_feeds` line feeds in the data.
[[noreturn]] void rethrow_read_failure(std::string_view source_name, const Block& b,
                                       uint64_t line_feeds);

}  // namespace ks::detail
