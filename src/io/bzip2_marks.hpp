// Finds where bzip2 blocks begin and bzip2 streams end: their 48-bit magic numbers, which bzip2
// writes at any bit offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks::detail {

/// The magic number that opens every bzip2 block (the digits of pi).
inline constexpr uint64_t bzip2_block_magic = 0x314159265359;
/// The magic number that ends a bzip2 stream, before its combined CRC (the digits of sqrt(pi)).
inline constexpr uint64_t bzip2_end_magic = 0x177245385090;

/// A magic number found in the data. Bits are counted from the highest bit of the first byte.
struct Bzip2Mark {
    uint64_t bit;  // where the magic's first bit is
    bool end;      // the end-of-stream magic, not a block's
};

/// The `count` (at most 57) bits of `bytes` (`size` bytes) from bit `bit` on, as a number whose
/// lowest bit is the last of them; bits past the end read as 0.
uint64_t bits_at(const unsigned char* bytes, size_t size, uint64_t bit, unsigned count);

/// Appends to `marks`, in order, the block and end magics of `bytes` (`size` bytes) that begin at
/// bits [from, to); bits are counted from `bytes` and only magics wholly inside it are found.
void find_bzip2_marks(const unsigned char* bytes, size_t size, uint64_t from, uint64_t to,
                      std::vector<Bzip2Mark>& marks);

}  // namespace ks::detail
