// Tests of decoding single bzip2 blocks, against what libbz2 compresses: texts that reach every
// step of the format, spans that are not one block, and damaged bits.
#include "io/bzip2_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "io/bzip2_marks.hpp"
#include "io/compressed_fixtures.hpp"

namespace ks::detail {
namespace {

// The blocks of a one-stream bzip2 file: [begin, end) in bits, each up to the next magic.
std::vector<std::pair<uint64_t, uint64_t>> blocks_of(std::string_view z) {
    std::vector<Bzip2Mark> marks;
    const auto* bytes = reinterpret_cast<const unsigned char*>(z.data());
    find_bzip2_marks(bytes, z.size(), 0, UINT64_MAX, marks);
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    for (size_t i = 0; i + 1 < marks.size(); ++i)
        if (!marks[i].end) blocks.emplace_back(marks[i].bit, marks[i + 1].bit);
    return blocks;
}

// The text of every block decoded one by one; nothing if one fails.
std::optional<std::string> decode_all(std::string_view z, int level) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(z.data());
    std::string text;
    std::vector<char> out;
    for (const auto& [begin, end] : blocks_of(z)) {
        if (!decode_bzip2_block(bytes, z.size(), begin, end, level, out)) return std::nullopt;
        text.append(out.data(), out.size());
    }
    return text;
}

std::string random_bytes(size_t n, uint64_t seed,
                         const std::function<unsigned char(std::mt19937_64&)>& pick) {
    std::mt19937_64 random(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(pick(random));
    return s;
}

struct TextCase {
    const char* name;
    std::string text;
};

// Each text reaches a step of the format: runs of four and more equal bytes (whose count byte
// may be 0 or 251), long runs of move-to-front zeros, every byte value, and skewed frequencies
// whose rare bytes get codes longer than one table look-up.
std::vector<TextCase> text_cases() {
    std::vector<TextCase> cases = {
        {"one byte", "x"},
        {"four equal bytes", "aaaa"},
        {"five equal bytes", "aaaaa"},
        {"runs of every length around the count byte's limits",
         [] {
             std::string s;
             for (const size_t n : {3u, 4u, 5u, 8u, 254u, 255u, 256u, 259u, 260u, 1000u, 70000u})
                 s += std::string(n, 'q') + "|";
             return s;
         }()},
        {"a long zero run", std::string(300000, '\0')},
        {"alternating bytes",
         [] {
             std::string s;
             for (int i = 0; i < 200000; ++i)
                 s += (i % 2) ? 'a' : 'b';
             return s;
         }()},
        {"every byte value",
         random_bytes(250000, 1, [](auto& r) { return static_cast<unsigned char>(r()); })},
        {"skewed bytes", random_bytes(400000, 2,
                                      [](auto& r) {
                                          // Geometric: byte k about twice as rare as byte k - 1.
                                          unsigned char k = 0;
                                          while (k < 255 && (r() & 1))
                                              ++k;
                                          return k;
                                      })},
    };
    std::string rows;
    for (int i = 0; i < 40000; ++i)
        rows += std::to_string(2020 + i % 5) + ",client_" + std::to_string(i * 7 % 311) + "," +
                std::to_string(i % 1000) + "\n";
    cases.push_back({"csv rows", rows});
    return cases;
}

TEST(Bzip2Block, DecodesWhatLibbz2CompressesAtEveryLevel) {
    for (const TextCase& c : text_cases()) {
        for (const int level : {1, 2, 5, 9}) {
            const std::string z = test::bzip2_of(c.text, level);
            const std::optional<std::string> text = decode_all(z, level);
            ASSERT_TRUE(text.has_value()) << c.name << ", level " << level;
            EXPECT_TRUE(*text == c.text) << c.name << ", level " << level;
        }
    }
}

// The transform is walked from both ends of the block at once and the halves joined before the
// final run-length step: every length around small and odd ones, with runs of equal bytes that
// straddle the middle, must come out whole.
TEST(Bzip2Block, HalvesJoinAtEveryLengthAndAcrossRuns) {
    std::mt19937_64 random(7);
    for (size_t n = 1; n <= 120; ++n) {
        for (int variant = 0; variant < 3; ++variant) {
            std::string text(n, 'x');
            for (size_t i = 0; i < n; ++i) {
                // Variant 0: distinct-ish bytes; 1: a long run around the middle; 2: short runs.
                if (variant == 0) text[i] = static_cast<char>('a' + random() % 7);
                if (variant == 1)
                    text[i] =
                        (i + 3 >= n / 2 && i <= n / 2 + 6) ? 'r' : static_cast<char>('a' + i % 3);
                if (variant == 2) text[i] = static_cast<char>('a' + (i / 4) % 2);
            }
            const std::string z = test::bzip2_of(text, 1);
            const std::optional<std::string> decoded = decode_all(z, 1);
            ASSERT_TRUE(decoded.has_value()) << "length " << n << ", variant " << variant;
            EXPECT_EQ(*decoded, text) << "length " << n << ", variant " << variant;
        }
    }
}

// A span that is not exactly one block fails: that is how a magic met by chance inside a block's
// bits is told from the next block's.
TEST(Bzip2Block, SpansThatAreNotOneBlockFail) {
    const TextCase rows = text_cases().back();
    const std::string z = test::bzip2_of(rows.text, 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(z.data());
    const auto blocks = blocks_of(z);
    ASSERT_GE(blocks.size(), 3u);
    const auto [begin, end] = blocks[1];
    std::vector<char> out;
    ASSERT_TRUE(decode_bzip2_block(bytes, z.size(), begin, end, 1, out));
    struct Case {
        const char* name;
        uint64_t begin, end;
        int level;
    };
    const std::vector<Case> cases = {
        {"a bit short", begin, end - 1, 1},
        {"a bit long", begin, end + 1, 1},
        {"cut in the middle", begin, (begin + end) / 2, 1},
        {"two blocks", begin, blocks[2].second, 1},
        {"from a bit later", begin + 1, end, 1},
        {"the header alone", begin, begin + 80, 1},
        {"past the bytes", begin, z.size() * 8 + 8, 1},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decode_bzip2_block(bytes, z.size(), c.begin, c.end, c.level, out)) << c.name;
}

// A block holding more bytes than its stream's block size allows is refused.
TEST(Bzip2Block, BlockLargerThanTheStreamsBlockSizeFails) {
    const std::string z = test::bzip2_of(text_cases().back().text.substr(0, 450000), 5);
    const auto* bytes = reinterpret_cast<const unsigned char*>(z.data());
    const auto blocks = blocks_of(z);
    ASSERT_EQ(blocks.size(), 1u);
    std::vector<char> out;
    EXPECT_TRUE(decode_bzip2_block(bytes, z.size(), blocks[0].first, blocks[0].second, 5, out));
    EXPECT_FALSE(decode_bzip2_block(bytes, z.size(), blocks[0].first, blocks[0].second, 4, out));
}

// Damage anywhere in a block, one bit or a run of random bytes, fails the block: the CRC and the
// format's checks catch it, and nothing is read outside the bytes given.
TEST(Bzip2Block, DamagedBitsFail) {
    const TextCase rows = text_cases().back();
    const std::string z = test::bzip2_of(rows.text.substr(0, 90000), 1);
    const auto blocks = blocks_of(z);
    ASSERT_EQ(blocks.size(), 1u);
    const auto [begin, end] = blocks[0];
    std::mt19937_64 random(11);
    std::vector<char> out;
    for (int round = 0; round < 400; ++round) {
        std::string damaged = z;
        const uint64_t bit = begin + 48 + random() % (end - begin - 48);
        if (round % 2 == 0) {
            damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (0x80 >> (bit % 8)));
        } else {
            for (uint64_t i = bit / 8; i < std::min<uint64_t>(bit / 8 + 16, end / 8); ++i)
                damaged[i] = static_cast<char>(random());
        }
        if (damaged == z) continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(damaged.data());
        EXPECT_FALSE(decode_bzip2_block(bytes, damaged.size(), begin, end, 1, out))
            << "round " << round << ", bit " << bit;
    }
}

}  // namespace
}  // namespace ks::detail
