// Tests of finding bzip2's block and end magics at any bit offset.
#include "io/bzip2_marks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace ks::detail {
namespace {

// `bytes` with the lowest `count` bits of `value` written over bits [bit, bit + count).
void put_bits(std::vector<unsigned char>& bytes, uint64_t bit, uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const uint64_t at = bit + i;
        const auto mask = static_cast<unsigned char>(0x80u >> (at % 8));
        if ((value >> (count - 1 - i)) & 1u) {
            bytes[at / 8] = static_cast<unsigned char>(bytes[at / 8] | mask);
        } else {
            bytes[at / 8] = static_cast<unsigned char>(bytes[at / 8] & ~mask);
        }
    }
}

std::vector<Bzip2Mark> marks_in(const std::vector<unsigned char>& bytes, uint64_t from = 0,
                                uint64_t to = UINT64_MAX) {
    std::vector<Bzip2Mark> marks;
    find_bzip2_marks(bytes.data(), bytes.size(), from, to, marks);
    return marks;
}

// Every magic planted in zero bytes is found where it begins, whatever its bit offset, and
// nothing else is.
TEST(Bzip2Marks, FindsEachMagicAtEveryBitOffset) {
    for (const bool end : {false, true}) {
        for (uint64_t bit = 0; bit < 24; ++bit) {
            // With room after it, and in the fewest bytes that hold it, its last bit the last
            // of the bytes at every eighth offset.
            for (const size_t size : {size_t{12}, static_cast<size_t>((bit + 48 + 7) / 8)}) {
                std::vector<unsigned char> bytes(size, 0);
                put_bits(bytes, bit, end ? bzip2_end_magic : bzip2_block_magic, 48);
                const std::vector<Bzip2Mark> marks = marks_in(bytes);
                ASSERT_EQ(marks.size(), 1u)
                    << "bit " << bit << ", " << size << " bytes" << (end ? ", end" : ", block");
                EXPECT_EQ(marks[0].bit, bit);
                EXPECT_EQ(marks[0].end, end);
            }
        }
    }
}

TEST(Bzip2Marks, OnlyMagicsWhollyInsideAndBeginningInTheRangeAreFound) {
    std::vector<unsigned char> bytes(20, 0xff);
    put_bits(bytes, 3, bzip2_block_magic, 48);
    put_bits(bytes, 70, bzip2_end_magic, 48);
    struct Case {
        const char* name;
        size_t size;
        uint64_t from, to;
        std::vector<uint64_t> found;
    };
    const std::vector<Case> cases = {
        {"all", 20, 0, UINT64_MAX, {3, 70}},
        {"from the first", 20, 3, 71, {3, 70}},
        {"after the first", 20, 4, UINT64_MAX, {70}},
        {"before the second", 20, 0, 70, {3}},
        {"the second cut off by the end", 14, 0, UINT64_MAX, {3}},
        {"the second just inside", 15, 0, UINT64_MAX, {3, 70}},
        {"too short for any", 5, 0, UINT64_MAX, {}},
    };
    for (const Case& c : cases) {
        std::vector<Bzip2Mark> marks;
        find_bzip2_marks(bytes.data(), c.size, c.from, c.to, marks);
        std::vector<uint64_t> found;
        for (const Bzip2Mark& m : marks)
            found.push_back(m.bit);
        EXPECT_EQ(found, c.found) << c.name;
    }
}

// Random bytes with magics planted at random bits, some overlapping the bytes around them:
// the search agrees with a comparison at every bit.
TEST(Bzip2Marks, AgreesWithABitByBitSearch) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<unsigned char> bytes(4000);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
        for (int i = 0; i < 30; ++i) {
            const uint64_t bit = random() % (bytes.size() * 8 - 48);
            put_bits(bytes, bit, random() % 2 ? bzip2_end_magic : bzip2_block_magic, 48);
        }
        std::vector<Bzip2Mark> expected;
        for (uint64_t bit = 0; bit + 48 <= bytes.size() * 8; ++bit) {
            const uint64_t v = bits_at(bytes.data(), bytes.size(), bit, 48);
            if (v == bzip2_block_magic) expected.push_back({bit, false});
            if (v == bzip2_end_magic) expected.push_back({bit, true});
        }
        const std::vector<Bzip2Mark> marks = marks_in(bytes);
        ASSERT_EQ(marks.size(), expected.size());
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].bit, expected[i].bit);
            EXPECT_EQ(marks[i].end, expected[i].end);
        }
    }
}

TEST(Bzip2Marks, BitsAtReadsAcrossBytesAndZerosPastTheEnd) {
    const std::vector<unsigned char> bytes = {0xA5, 0x0F, 0xF0};
    EXPECT_EQ(bits_at(bytes.data(), bytes.size(), 0, 8), 0xA5u);
    EXPECT_EQ(bits_at(bytes.data(), bytes.size(), 4, 8), 0x50u);
    EXPECT_EQ(bits_at(bytes.data(), bytes.size(), 12, 8), 0xFFu);
    EXPECT_EQ(bits_at(bytes.data(), bytes.size(), 20, 8), 0x00u);
    EXPECT_EQ(bits_at(bytes.data(), bytes.size(), 1, 3), 0x2u);
}

}  // namespace
}  // namespace ks::detail
