// Unsigned numbers stored least significant byte first, as gzip's header and trailer hold them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ks::detail {

/// The number in the `size` bytes at `at` (at most 4), least significant first.
inline uint32_t little_endian(const unsigned char* at, size_t size) {
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | at[i];
    return value;
}

}  // namespace ks::detail
