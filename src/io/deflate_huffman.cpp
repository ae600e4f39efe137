// Canonical Huffman codes built into two-level tables, and the code lengths of dynamic blocks.
#include "io/deflate_huffman.hpp"

#include <algorithm>

namespace ks::detail {

namespace {

// Turns lists of code lengths into tables that decode a symbol in one or two lookups. build_table
// does this for three alphabets: read_dynamic_header first builds the small code-length code with
// it, decodes the block's own lengths through that table, then builds the literal/length and
// distance tables by way of build_code_table. The fixed block type goes through the same builder
// with constant lengths. A code's first bit arrives lowest in DeflateBits, so codes are reversed
// before they serve as table indexes.
enum class Alphabet { literals, distances, code_lengths };

// The lengths of this code are three-bit numbers, at most 7, so one level holds all of its codes
// and no subtable is needed.
constexpr unsigned code_length_table_bits = 7;

// Indexed by symbol - 257, together with length_extra: symbol 265 has index 8, base 11 and one
// extra bit, so it gives a length of 11 or 12.
constexpr std::array<uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> distance_extra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which a dynamic header gives the lengths of the code-length code.
constexpr std::array<uint8_t, 19> code_length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

// Packs the fields where CodeEntry's accessors look for them. Base 11 with one extra bit and a
// 7-bit code becomes 0xb0117. The length and the extra count must each fit four bits, the value
// sixteen.
constexpr CodeEntry entry_of(CodeKind kind, unsigned value, unsigned extra, unsigned length) {
    return CodeEntry{static_cast<uint32_t>(value) << 16 | static_cast<uint32_t>(kind) << 8 |
                     extra << 4 | length};
}

constexpr CodeEntry invalid_entry = entry_of(CodeKind::invalid, 0, 0, 0);

CodeEntry symbol_entry(Alphabet alphabet, unsigned symbol, unsigned length) {
    switch (alphabet) {
        case Alphabet::code_lengths:
            return entry_of(CodeKind::literal, symbol, 0, length);
        case Alphabet::literals:
            if (symbol < 256) return entry_of(CodeKind::literal, symbol, 0, length);
            if (symbol == 256) return entry_of(CodeKind::end, 0, 0, length);
            if (symbol - 257 < length_base.size()) {
                return entry_of(CodeKind::base, length_base[symbol - 257],
                                length_extra[symbol - 257], length);
            }
            break;
        case Alphabet::distances:
            if (symbol < distance_base.size()) {
                return entry_of(CodeKind::base, distance_base[symbol], distance_extra[symbol],
                                length);
            }
            break;
    }
    // Reached by symbols that can have a code but no meaning, such as 286 and 287 or distances 30
    // and 31 of the fixed codes. The decoder reports them only when they occur in the data.
    return entry_of(CodeKind::invalid, 0, 0, length);
}

// Puts the first bit of the code lowest: 110 of length 3 becomes 011.
unsigned reversed(unsigned code, unsigned length) {
    unsigned r = 0;
    for (unsigned i = 0; i < length; ++i) {
        r = r << 1 | (code & 1);
        code >>= 1;
    }
    return r;
}

bool build_table(std::span<const uint8_t> lengths, Alphabet alphabet, unsigned table_bits,
                 std::span<CodeEntry> table) {
    std::array<unsigned, max_code_bits + 1> count{};
    for (const uint8_t length : lengths)
        ++count[length];
    // Symbols without a code must not count, or the first code of length 1 would not start at 0.
    count[0] = 0;
    // The codes still free at each length. Three codes of length 1 give 2 - 3 = -1, which is
    // oversubscribed; two of length 2 leave 2 free, which is incomplete.
    int left = 1;
    unsigned longest = 0;
    for (unsigned length = 1; length <= max_code_bits; ++length) {
        left = left * 2 - static_cast<int>(count[length]);
        if (left < 0) return false;
        if (count[length] > 0) longest = length;
    }
    const size_t first_level = size_t{1} << table_bits;
    std::fill_n(table.begin(), first_level, invalid_entry);
    // No symbol has a code, as in a block without matches whose distance lengths are all 0. This
    // is accepted: every entry is invalid, so an error arises only if such a code is looked up.
    if (longest == 0) return true;
    // Only a lone one-bit code may leave codes unused; the code-length code must be complete.
    if (left > 0 && (alphabet == Alphabet::code_lengths || longest != 1)) return false;

    // The first code of each length. Lengths 2, 1, 3, 3 give 0 for length 1, 10 for length 2 and
    // 110 for length 3, and symbols of equal length take successive codes in symbol order.
    std::array<unsigned, max_code_bits + 2> next_code{};
    for (unsigned length = 1, code = 0; length <= max_code_bits; ++length) {
        code = (code + count[length - 1]) << 1;
        next_code[length] = code;
    }
    // All subtables of one table have the same size, set by the longest code: with 11 first-level
    // bits and a longest code of 13, each has 4 entries.
    const unsigned sub_bits = longest > table_bits ? longest - table_bits : 0;
    const size_t sub_size = size_t{1} << sub_bits;
    size_t next_free = first_level;
    for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) continue;
        const unsigned code = reversed(next_code[length]++, length);
        if (length <= table_bits) {
            const CodeEntry e = symbol_entry(alphabet, symbol, length);
            // The bits above a short code belong to whatever follows it, so each index that ends
            // in the code gets the entry. A 2-bit code fills every fourth one.
            for (size_t r = code; r < first_level; r += size_t{1} << length)
                table[r] = e;
            continue;
        }
        // The first table_bits bits of a long code. The first symbol with a given prefix creates
        // the subtable, and later ones share it.
        const unsigned prefix = code & static_cast<unsigned>(first_level - 1);
        if (table[prefix].kind() != CodeKind::subtable) {
            if (next_free + sub_size > table.size()) return false;
            std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(next_free), sub_size,
                        invalid_entry);
            table[prefix] = entry_of(CodeKind::subtable, static_cast<unsigned>(next_free), sub_bits,
                                     table_bits);
            next_free += sub_size;
        }
        // The length within the subtable only, since the decoder has already consumed the
        // first-level bits.
        const CodeEntry e = symbol_entry(alphabet, symbol, length - table_bits);
        const size_t base = table[prefix].value();
        for (size_t r = code >> table_bits; r < sub_size; r += size_t{1} << (length - table_bits))
            table[base + r] = e;
    }
    return true;
}

// The two unused symbols at the end of each alphabet get lengths too: without them the codes would
// be incomplete and build_table would refuse them.
BlockCodes make_fixed_codes() {
    std::array<uint8_t, 288> literal_lengths{};
    std::fill(literal_lengths.begin(), literal_lengths.begin() + 144, 8);
    std::fill(literal_lengths.begin() + 144, literal_lengths.begin() + 256, 9);
    std::fill(literal_lengths.begin() + 256, literal_lengths.begin() + 280, 7);
    std::fill(literal_lengths.begin() + 280, literal_lengths.end(), 8);
    std::array<uint8_t, 32> distance_lengths{};
    distance_lengths.fill(5);
    BlockCodes codes;
    build_code_table(literal_lengths, true, codes.literals);
    build_code_table(distance_lengths, false, codes.distances);
    return codes;
}

}  // namespace

bool build_code_table(std::span<const uint8_t> lengths, bool literals, std::span<CodeEntry> table) {
    return literals ? build_table(lengths, Alphabet::literals, literal_table_bits, table)
                    : build_table(lengths, Alphabet::distances, distance_table_bits, table);
}

const BlockCodes& fixed_block_codes() {
    // Initialised once even when several threads get here together, and only read afterwards.
    static const BlockCodes codes = make_fixed_codes();
    return codes;
}

std::string_view read_dynamic_header(DeflateBits& bits, BlockCodes& codes) {
    bits.refill();
    const unsigned literal_count = bits.take(5) + 257;
    const unsigned distance_count = bits.take(5) + 1;
    const unsigned code_length_count = bits.take(4) + 4;
    // Also keeps total within the 286 + 30 entries of the lengths array below.
    if (literal_count > 286 || distance_count > 30) return "too many length or distance symbols";

    std::array<uint8_t, 19> code_length_lengths{};
    for (unsigned i = 0; i < code_length_count; ++i) {
        bits.refill();
        // Lengths that the header leaves out stay 0, meaning that the symbol has no code.
        code_length_lengths[code_length_order[i]] = static_cast<uint8_t>(bits.take(3));
    }
    std::array<CodeEntry, size_t{1} << code_length_table_bits> code_length_table;
    if (!build_table(code_length_lengths, Alphabet::code_lengths, code_length_table_bits,
                     code_length_table))
        return "invalid code lengths set";

    std::array<uint8_t, 286 + 30> lengths{};
    const unsigned total = literal_count + distance_count;
    // Literal and distance lengths form one sequence, so a repeat may run from the first alphabet
    // into the second.
    for (unsigned i = 0; i < total;) {
        bits.refill();
        // Padding zeros could otherwise go on decoding as lengths after the data has ended.
        if (bits.exhausted()) return "truncated";
        const CodeEntry e = code_length_table[bits.peek(code_length_table_bits)];
        if (e.kind() == CodeKind::invalid) return "invalid code lengths set";
        bits.consume(e.length());
        const unsigned symbol = e.value();
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t repeated = 0;
        unsigned times = 0;
        if (symbol == 16) {
            if (i == 0) return "invalid bit length repeat";
            repeated = lengths[i - 1];
            times = 3 + bits.take(2);
        } else if (symbol == 17) {
            times = 3 + bits.take(3);
        } else {
            times = 11 + bits.take(7);
        }
        // Keeps the fill inside the announced count; i is below total here, so the subtraction
        // cannot wrap.
        if (times > total - i) return "invalid bit length repeat";
        std::fill_n(lengths.begin() + i, times, repeated);
        i += times;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) return "invalid code -- missing end-of-block";
    const std::span<const uint8_t> all(lengths.data(), total);
    if (!build_code_table(all.first(literal_count), true, codes.literals))
        return "invalid literal/lengths set";
    if (!build_code_table(all.subspan(literal_count), false, codes.distances))
        return "invalid distances set";
    return {};
}

}  // namespace ks::detail
