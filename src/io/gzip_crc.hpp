// The CRC-32 that gzip keeps of its data and of its header.
#pragma once

#include <cstdint>
#include <span>

namespace ks::detail {

/// `crc` (that of the bytes before; 0 to begin) carried over `bytes`.
uint32_t gzip_crc(uint32_t crc, std::span<const unsigned char> bytes);

}  // namespace ks::detail
