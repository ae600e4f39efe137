// Decodes one bzip2 block apart from the blocks around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ks::detail {

/// The working memory of decoding blocks, kept from one block to the next by the thread that
/// decodes them: fresh memory for each block costs the kernel a page fault per page.
struct Bzip2Scratch {
    std::unique_ptr<uint32_t[]> links;  // forwards, with each position's byte
    std::unique_ptr<uint32_t[]> back;   // backwards, with each position's byte
    std::unique_ptr<unsigned char[]> text;
    size_t capacity = 0;  // entries of each
};

/// Decodes the bzip2 block of a stream of block size `level` (1 to 9) whose bits are [begin,
/// end) of `bytes` (`size` bytes), from its block magic up to the magic that follows it, into
/// `out` (replacing what it held). Returns the block's CRC, checked against the decoded bytes;
/// nothing when the bits are not one whole block or the CRC does not match. Throws
/// std::bad_alloc when memory runs out.
std::optional<uint32_t> decode_bzip2_block(const unsigned char* bytes, size_t size, uint64_t begin,
                                           uint64_t end, int level, std::vector<char>& out,
                                           Bzip2Scratch& scratch);
/// The same with working memory of its own.
std::optional<uint32_t> decode_bzip2_block(const unsigned char* bytes, size_t size, uint64_t begin,
                                           uint64_t end, int level, std::vector<char>& out);

}  // namespace ks::detail
