// Decodes one bzip2 block apart from the blocks around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ks::detail {

/// Decodes the bzip2 block of a stream of block size `level` (1 to 9) whose bits are [begin,
/// end) of `bytes` (`size` bytes), from its block magic up to the magic that follows it, into
/// `out` (replacing what it held). Returns the block's CRC, checked against the decoded bytes;
/// nothing when the bits are not one whole block or the CRC does not match. Throws
/// std::bad_alloc when memory runs out.
std::optional<uint32_t> decode_bzip2_block(const unsigned char* bytes, size_t size, uint64_t begin,
                                           uint64_t end, int level, std::vector<char>& out);

}  // namespace ks::detail
