// Finds bzip2 block and end-of-stream magics at any bit offset, a byte at a time.
#include "io/bzip2_marks.hpp"

#include <algorithm>
#include <array>

namespace ks::detail {

namespace {

// A magic that starts at bit s of a byte fills the next byte with its bits 8 - s to 15 - s, the
// same byte for all data. This table gives, for each byte value, the offsets s (bits 0 to 7 for
// the block magic, 8 to 15 for the end magic) of a magic that would fill the byte so; only those
// few are compared whole.
std::array<uint16_t, 256> make_second_byte_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned s = 0; s < 8; ++s) {
        table[(bzip2_block_magic >> (32 + s)) & 0xff] |= static_cast<uint16_t>(1u << s);
        table[(bzip2_end_magic >> (32 + s)) & 0xff] |= static_cast<uint16_t>(1u << (8 + s));
    }
    return table;
}

const std::array<uint16_t, 256> second_byte_table = make_second_byte_table();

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
    for (uint64_t byte = from / 8; byte * 8 < to; ++byte) {
        if (byte + 1 >= size) break;
        const uint16_t offsets = second_byte_table[bytes[byte + 1]];
        if (offsets == 0) continue;
        for (unsigned s = 0; s < 8; ++s) {
            const bool block = (offsets >> s) & 1u;
            const bool end = (offsets >> (8 + s)) & 1u;
            if (!block && !end) continue;
            const uint64_t bit = byte * 8 + s;
            if (bit < from || bit >= to) continue;
            const uint64_t value = bits_at(bytes, size, bit, 48);
            if (block && value == bzip2_block_magic) marks.push_back({bit, false});
            if (end && value == bzip2_end_magic) marks.push_back({bit, true});
        }
    }
}

}  // namespace ks::detail
