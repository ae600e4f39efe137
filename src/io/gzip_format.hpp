// The fixed parts of gzip's format (RFC 1952) that both gzip decoders read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ks::detail::gzip {

inline constexpr unsigned char magic_first = 0x1f;
inline constexpr unsigned char magic_second = 0x8b;
inline constexpr unsigned char method_deflate = 8;
// The header flags.
inline constexpr unsigned flag_header_crc = 0x02;
inline constexpr unsigned flag_extra = 0x04;
inline constexpr unsigned flag_name = 0x08;
inline constexpr unsigned flag_comment = 0x10;
inline constexpr unsigned flags_reserved = 0xe0;
/// Method, flags, modification time, extra flags and operating system, after the magic number.
inline constexpr size_t fixed_header_size = 8;
/// The CRC-32 and the length modulo 2^32 of the member's data.
inline constexpr size_t trailer_size = 8;

/// The number in the `size` bytes at `at` (at most 4), least significant first, as the header
/// and the trailer store them.
inline uint32_t little_endian(const unsigned char* at, size_t size) {
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | at[i];
    return value;
}

}  // namespace ks::detail::gzip
