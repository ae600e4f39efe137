// Finds bzip2 block and end-of-stream magics at any bit offset, a byte at a time.
#include "io/bzip2_marks.hpp"

#include <algorithm>
#include <array>

namespace ks::detail {

namespace {

// A magic that starts at bit s of a byte fills the next two bytes with its bits 8 - s to 23 - s,
// the same two bytes for all data. Of the 65536 values of two bytes only 16 can follow a magic's
// start: a bit per value, in a table that stays in the first-level cache, lets the scan skip all
// other bytes without a branch it mispredicts.
using PairBits = std::array<uint64_t, 65536 / 64>;

uint16_t pair_of(uint64_t magic, unsigned s) {
    return static_cast<uint16_t>((magic >> (24 + s)) & 0xffff);
}

PairBits make_pair_bits() {
    PairBits bits{};
    for (unsigned s = 0; s < 8; ++s) {
        for (const uint64_t magic : {bzip2_block_magic, bzip2_end_magic}) {
            const uint16_t pair = pair_of(magic, s);
            bits[pair / 64] |= uint64_t{1} << (pair % 64);
        }
    }
    return bits;
}

const PairBits pair_bits = make_pair_bits();

}  // namespace

uint64_t bits_at(const unsigned char* bytes, size_t size, uint64_t bit, unsigned count) {
    const uint64_t first = bit / 8;
    uint64_t word = 0;
    for (uint64_t i = 0; i < 8; ++i)
        word = (word << 8) | (first + i < size ? bytes[first + i] : 0u);
    const unsigned skip = static_cast<unsigned>(bit % 8);
    return (word << skip) >> (64 - count);
}

void find_bzip2_marks(const unsigned char* bytes, size_t size, uint64_t from, uint64_t to,
                      std::vector<Bzip2Mark>& marks) {
    const uint64_t bits = uint64_t{size} * 8;
    if (bits < 48) return;
    to = std::min(to, bits - 47);
    if (from >= to) return;
    // The last byte with two more after it: a magic wholly held starts five bytes before the end.
    const uint64_t last = std::min<uint64_t>(size - 3, (to - 1) / 8);
    for (uint64_t byte = from / 8; byte <= last; ++byte) {
        const unsigned pair = unsigned{bytes[byte + 1]} << 8 | bytes[byte + 2];
        if (((pair_bits[pair / 64] >> (pair % 64)) & 1u) == 0) continue;
        for (unsigned s = 0; s < 8; ++s) {
            const uint64_t bit = byte * 8 + s;
            if (bit < from || bit >= to) continue;
            const bool block = pair == pair_of(bzip2_block_magic, s);
            const bool end = pair == pair_of(bzip2_end_magic, s);
            if (!block && !end) continue;
            const uint64_t value = bits_at(bytes, size, bit, 48);
            if (block && value == bzip2_block_magic) marks.push_back({bit, false});
            if (end && value == bzip2_end_magic) marks.push_back({bit, true});
        }
    }
}

}  // namespace ks::detail
