// Tests of reading bzip2's bits through the 64-bit window: every width at every starting bit,
// and the last bytes, where the window fills a byte at a time and then with zeros.
#include "io/bzip2_bits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace ks::detail {
namespace {

std::vector<unsigned char> random_bytes(size_t n, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<unsigned char> bytes(n);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// The `count` bits from bit `at` on, one at a time, zeros past the bytes.
uint32_t bits_one_by_one(const std::vector<unsigned char>& bytes, uint64_t at, unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++at) {
        const unsigned bit = at / 8 < bytes.size() ? (bytes[at / 8] >> (7 - at % 8)) & 1u : 0u;
        value = value << 1 | bit;
    }
    return value;
}

// Fields of every width from 1 to 32 in turn, in several orders, from every bit of the first
// two bytes, until well past the end of the bytes.
TEST(Bzip2Bits, EveryWidthFromEveryBitAgreesWithBitByBitReading) {
    for (const size_t size :
         {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{40}, size_t{301}}) {
        const std::vector<unsigned char> bytes = random_bytes(size, size);
        for (uint64_t begin = 0; begin < 16; ++begin) {
            for (const unsigned order : {0u, 1u, 2u}) {
                Bzip2Bits bits(bytes.data(), bytes.size(), begin, size * 8);
                uint64_t at = begin;
                for (unsigned k = 0; at < size * 8 + 100; ++k) {
                    const unsigned width = order == 0   ? 1 + k % 32
                                           : order == 1 ? 32 - k % 32
                                                        : 1 + (k * 7) % 32;
                    ASSERT_EQ(bits.get(width), bits_one_by_one(bytes, at, width))
                        << size << " bytes, from bit " << begin << ", order " << order << ", width "
                        << width << " at bit " << at;
                    at += width;
                    ASSERT_EQ(bits.position(), at);
                }
            }
        }
    }
}

// peek() leaves the bits in place, and need() makes as many wait as peek() then reads.
TEST(Bzip2Bits, PeekAndSkipReadTheSameBitsAsGet) {
    const std::vector<unsigned char> bytes = random_bytes(64, 7);
    Bzip2Bits bits(bytes.data(), bytes.size(), 3, 64 * 8);
    uint64_t at = 3;
    for (const unsigned count : {20u, 1u, 20u, 13u, 20u, 7u, 20u, 20u, 20u, 19u}) {
        bits.need(20);
        EXPECT_EQ(bits.peek(20), bits_one_by_one(bytes, at, 20)) << "at bit " << at;
        EXPECT_EQ(bits.peek(count), bits_one_by_one(bytes, at, count)) << "at bit " << at;
        bits.skip(count);
        at += count;
        EXPECT_EQ(bits.position(), at);
    }
}

TEST(Bzip2Bits, OverrunOnlyPastTheEndGiven) {
    const std::vector<unsigned char> bytes = random_bytes(32, 3);
    Bzip2Bits bits(bytes.data(), bytes.size(), 5, 100);
    bits.get(24);
    bits.get(24);
    bits.get(24);
    bits.get(23);
    EXPECT_EQ(bits.position(), 100u);
    EXPECT_FALSE(bits.overrun());
    bits.get(1);
    EXPECT_TRUE(bits.overrun());
}

}  // namespace
}  // namespace ks::detail
