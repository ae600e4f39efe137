// The CRC-32 that bzip2 keeps of each block: polynomial 0x04C11DB7, highest bit first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ks::detail {

/// The bzip2 CRC of `size` bytes at `bytes`.
uint32_t bzip2_crc(const unsigned char* bytes, size_t size);

}  // namespace ks::detail
