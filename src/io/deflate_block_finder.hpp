// Finds where a dynamic-Huffman deflate block begins, from any bit of a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "io/deflate_span.hpp"

namespace ks::detail {

/// The first bit from `from` to `limit` (both counted from the first byte of `in`) where a
/// dynamic block's header is valid and the block decodes, with an unknown window, to its
/// end-of-block code followed by a plausible block header (or to the end of the data, or to a
/// few hundred KiB of output). Chance patterns that pass are possible, though rare: a caller
/// must check the bit against the end of the block before. `scratch` is reused between calls.
std::optional<uint64_t> find_dynamic_block(std::span<const unsigned char> in, uint64_t from,
                                           uint64_t limit, SpanOutput& scratch);

}  // namespace ks::detail
