// The Huffman codes of deflate blocks (RFC 1951) as decoding tables, and the header of a
// dynamic block that describes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "io/deflate_bits.hpp"

namespace ks::detail {

/// What a table entry stands for.
enum class CodeKind : uint32_t { literal, base, end, subtable, invalid };

/// One entry: the bits its code takes (within its level), the extra bits that follow, what it is
/// and its value (a literal, a length or distance base, or where a subtable begins).
struct CodeEntry {
    uint32_t packed;

    unsigned length() const { return packed & 0xf; }
    unsigned extra() const { return (packed >> 4) & 0xf; }
    CodeKind kind() const { return static_cast<CodeKind>((packed >> 8) & 0x7); }
    unsigned value() const { return packed >> 16; }
};

// The bits of the first level of each table: most codes of text are this short or shorter.
inline constexpr unsigned literal_table_bits = 11;
inline constexpr unsigned distance_table_bits = 8;
inline constexpr unsigned max_code_bits = 15;
// Subtables hold the codes longer than the first level, one per distinct first-level prefix:
// no more prefixes than symbols.
inline constexpr size_t literal_table_size =
    (size_t{1} << literal_table_bits) + 288 * (size_t{1} << (max_code_bits - literal_table_bits));
inline constexpr size_t distance_table_size =
    (size_t{1} << distance_table_bits) + 32 * (size_t{1} << (max_code_bits - distance_table_bits));

/// The two codes of a Huffman block.
struct BlockCodes {
    std::array<CodeEntry, literal_table_size> literals;
    std::array<CodeEntry, distance_table_size> distances;
};

/// The codes of blocks of the fixed type, built once.
const BlockCodes& fixed_block_codes();

/// Reads the header of a dynamic block, from just after its three type bits, into `codes`.
/// Returns an empty text when the code lengths describe valid codes (the literal/length code
/// holding an end-of-block code), else what is wrong with them. Truncation is left to the
/// caller's bits.overran().
std::string_view read_dynamic_header(DeflateBits& bits, BlockCodes& codes);

/// Builds the table of a code from its lengths (0 for a symbol without a code), for the literal
/// and length alphabet (`literals`) or the distance one. False for an oversubscribed code, or an
/// incomplete one other than a single code of one bit (which deflate allows).
bool build_code_table(std::span<const uint8_t> lengths, bool literals, std::span<CodeEntry> table);

}  // namespace ks::detail
