// The CRC-32 of two byte runs put end to end, from the CRC-32 of each.
#pragma once

#include <cstdint>

namespace ks::detail {

/// The CRC-32 (gzip's, reflected, polynomial 0xedb88320) of A followed by B, given the CRC-32 of
/// A, that of B and B's length in bytes.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

}  // namespace ks::detail
