// The data cut into blocks at line feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "load/block.hpp"

namespace ks::detail {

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

}  // namespace ks::detail
