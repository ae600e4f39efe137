// Tests of bzip2's canonical Huffman codes: a code of every length from 1 to 20 read at every bit
// offset and against the end of the bytes, a wide code like a text block's, and lengths that
// leave room or claim too much.
#include "io/bzip2_huffman.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace ks::detail {
namespace {

struct Code {
    uint32_t bits;
    unsigned length;
};

// Canonical codes: shorter codes first, and among codes of one length the lower symbol first,
// each code the one after the code before it, widened to its length.
std::vector<Code> canonical_codes(const std::vector<unsigned char>& lengths) {
    std::vector<std::pair<unsigned, unsigned>> order;  // (length, symbol)
    for (unsigned s = 0; s < lengths.size(); ++s)
        order.emplace_back(lengths[s], s);
    std::sort(order.begin(), order.end());
    std::vector<Code> codes(lengths.size());
    uint32_t next = 0;
    unsigned length = order.front().first;
    for (const auto& [len, symbol] : order) {
        next <<= len - length;
        length = len;
        codes[symbol] = {next++, len};
    }
    return codes;
}

// Writes codes highest bit first after `skip` zero bits; the bytes, with the bits written.
struct Written {
    std::vector<unsigned char> bytes;
    uint64_t bits = 0;
};

Written write_codes(const std::vector<Code>& codes, const std::vector<unsigned>& symbols,
                    unsigned skip) {
    Written w;
    w.bits = skip;
    for (const unsigned s : symbols)
        w.bits += codes[s].length;
    w.bytes.assign((w.bits + 7) / 8, 0);
    uint64_t at = skip;
    for (const unsigned s : symbols) {
        for (unsigned i = codes[s].length; i-- > 0; ++at)
            if ((codes[s].bits >> i) & 1u)
                w.bytes[at / 8] |= static_cast<unsigned char>(0x80 >> (at % 8));
    }
    return w;
}

// Reads `count` symbols from bit `skip` on and checks them and where each ends.
void expect_decoded(const Bzip2Huffman& table, const std::vector<Code>& codes,
                    const std::vector<unsigned>& symbols, unsigned skip) {
    const Written w = write_codes(codes, symbols, skip);
    Bzip2Bits bits(w.bytes.data(), w.bytes.size(), skip, w.bits);
    uint64_t at = skip;
    for (size_t i = 0; i < symbols.size(); ++i) {
        ASSERT_EQ(table.decode(bits), symbols[i]) << "symbol " << i << " from bit " << skip;
        at += codes[symbols[i]].length;
        ASSERT_EQ(bits.position(), at) << "symbol " << i << " from bit " << skip;
    }
    EXPECT_FALSE(bits.overrun());
}

// Lengths 1, 2, ... 19, 20, 20: the longest code bzip2 allows, a complete code, and codes both
// shorter and longer than one table look-up.
std::vector<unsigned char> one_code_per_length() {
    std::vector<unsigned char> lengths;
    for (unsigned len = 1; len <= bzip2_max_code_bits; ++len)
        lengths.push_back(static_cast<unsigned char>(len));
    lengths.push_back(bzip2_max_code_bits);
    return lengths;
}

TEST(Bzip2Huffman, EveryCodeLengthAtEveryBitOffsetAndAtTheEndOfTheBytes) {
    const std::vector<unsigned char> lengths = one_code_per_length();
    Bzip2Huffman table;
    ASSERT_TRUE(table.build(lengths.data(), static_cast<unsigned>(lengths.size())));
    const std::vector<Code> codes = canonical_codes(lengths);
    std::vector<unsigned> all;  // longest first, then shortest first
    for (unsigned s = static_cast<unsigned>(lengths.size()); s-- > 0;)
        all.push_back(s);
    for (unsigned s = 0; s < lengths.size(); ++s)
        all.push_back(s);
    for (unsigned skip = 0; skip < 8; ++skip) {
        expect_decoded(table, codes, all, skip);
        // Each code alone, so that its last bit is among the last bits of the bytes.
        for (unsigned s = 0; s < lengths.size(); ++s)
            expect_decoded(table, codes, {s}, skip);
    }
}

// A text block's alphabet: 258 symbols with lengths from 2 to 17 that fill the code, and a
// long random stream of them, weighted to the short codes as text is.
TEST(Bzip2Huffman, WideAlphabetReadsBackARandomStream) {
    std::vector<unsigned char> lengths(bzip2_max_alphabet);
    // 2 codes of 2 bits, then halves of what is left at each length, the rest at 17 bits.
    std::mt19937_64 random(17);
    unsigned s = 0;
    uint64_t room = uint64_t{1} << 17;  // in units of a 17-bit code
    for (unsigned len = 2; len < 17 && s < lengths.size(); ++len) {
        const uint64_t each = uint64_t{1} << (17 - len);
        for (uint64_t n = 0; n < 2 && room - each >= (lengths.size() - s - 1); ++n, room -= each)
            lengths[s++] = static_cast<unsigned char>(len);
    }
    for (; s < lengths.size(); ++s)
        lengths[s] = 17;
    std::shuffle(lengths.begin(), lengths.end(), random);
    Bzip2Huffman table;
    ASSERT_TRUE(table.build(lengths.data(), static_cast<unsigned>(lengths.size())));
    const std::vector<Code> codes = canonical_codes(lengths);
    std::vector<unsigned> symbols(20000);
    for (unsigned& symbol : symbols)
        symbol = static_cast<unsigned>(random() % (random() % 2 ? 16 : lengths.size()));
    expect_decoded(table, codes, symbols, 5);
}

TEST(Bzip2Huffman, TooManyCodesAreRefusedAndUnusedPatternsRejected) {
    const std::vector<unsigned char> three_of_one_bit = {1, 1, 1};
    Bzip2Huffman table;
    EXPECT_FALSE(table.build(three_of_one_bit.data(), 3));
    const std::vector<unsigned char> overfull_long = {1, 2, 3, 20, 20, 20, 20, 3};
    EXPECT_FALSE(table.build(overfull_long.data(), 8));

    // Codes 0, 10 and 110: 111 then anything is no code, short or long.
    const std::vector<unsigned char> room_left = {1, 2, 3};
    ASSERT_TRUE(table.build(room_left.data(), 3));
    const std::vector<unsigned char> bytes(8, 0xff);
    Bzip2Bits bits(bytes.data(), bytes.size(), 0, 32);
    EXPECT_EQ(table.decode(bits), bzip2_max_alphabet);
    const std::vector<unsigned char> room_left_long = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    ASSERT_TRUE(table.build(room_left_long.data(), 13));
    Bzip2Bits long_bits(bytes.data(), bytes.size(), 0, 32);
    EXPECT_EQ(table.decode(long_bits), bzip2_max_alphabet);
}

}  // namespace
}  // namespace ks::detail
