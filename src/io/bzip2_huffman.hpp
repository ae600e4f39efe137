// The canonical Huffman codes of bzip2's symbols: built from code lengths, decoded mostly with
// one table look-up.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "io/bzip2_bits.hpp"

namespace ks::detail {

/// The longest code bzip2 allows, and the most symbols an alphabet has (256 byte values less
/// one, two run symbols and the end of the block).
inline constexpr unsigned bzip2_max_code_bits = 20;
inline constexpr unsigned bzip2_max_alphabet = 258;

/// A canonical Huffman code of one group: codes given in order of length, then of symbol.
struct Bzip2Huffman {
    // Codes up to this long are decoded with one look-up.
    static constexpr unsigned table_bits = 10;

    // For codes of up to table_bits: symbol << 5 | length, by the next table_bits bits; 0 for
    // longer codes.
    std::array<uint16_t, size_t{1} << table_bits> fast{};
    std::array<uint32_t, bzip2_max_code_bits + 2> first_code{};  // by length
    std::array<uint32_t, bzip2_max_code_bits + 2> count{};
    std::array<uint32_t, bzip2_max_code_bits + 2>
        offset{};  // of the length's first symbol in sorted
    std::array<uint16_t, bzip2_max_alphabet> sorted{};
    unsigned max_length = 0;

    /// The code of `symbols` symbols (at most bzip2_max_alphabet) whose code lengths, each of 1
    /// to bzip2_max_code_bits, are `lengths`. False when they claim more codes than there is
    /// room for; fewer leave bit patterns that decode() rejects.
    bool build(const unsigned char* lengths, unsigned symbols) {
        count.fill(0);
        max_length = 0;
        for (unsigned s = 0; s < symbols; ++s) {
            ++count[lengths[s]];
            max_length = std::max<unsigned>(max_length, lengths[s]);
        }
        uint32_t code = 0;
        uint32_t index = 0;
        for (unsigned len = 1; len <= bzip2_max_code_bits; ++len) {
            first_code[len] = code;
            offset[len] = index;
            code += count[len];
            index += count[len];
            if (code > (uint32_t{1} << len)) return false;
            code <<= 1;
        }
        std::array<uint32_t, bzip2_max_code_bits + 2> next = offset;
        for (unsigned s = 0; s < symbols; ++s)
            sorted[next[lengths[s]]++] = static_cast<uint16_t>(s);
        fast.fill(0);
        for (unsigned len = 1; len <= table_bits; ++len) {
            for (uint32_t i = 0; i < count[len]; ++i) {
                const uint32_t c = first_code[len] + i;
                const unsigned spread = table_bits - len;
                const auto entry = static_cast<uint16_t>(sorted[offset[len] + i] << 5 | len);
                std::fill_n(fast.begin() + (c << spread), size_t{1} << spread, entry);
            }
        }
        return true;
    }

    /// The next symbol; bzip2_max_alphabet when no code matches.
    unsigned decode(Bzip2Bits& bits) const {
        bits.need(bzip2_max_code_bits);
        const uint32_t next = bits.peek(bzip2_max_code_bits);
        const uint16_t entry = fast[next >> (bzip2_max_code_bits - table_bits)];
        if (entry != 0) {
            bits.skip(entry & 31u);
            return entry >> 5;
        }
        for (unsigned len = table_bits + 1; len <= max_length; ++len) {
            const uint32_t c = next >> (bzip2_max_code_bits - len);
            if (c - first_code[len] < count[len]) {
                bits.skip(len);
                return sorted[offset[len] + c - first_code[len]];
            }
        }
        return bzip2_max_alphabet;
    }
};

}  // namespace ks::detail
