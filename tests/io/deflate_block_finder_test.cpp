// Tests of the block finder: the dynamic blocks of zlib's output are found where zlib's inflate
// says they begin, and random bytes hold none.
#include "io/deflate_block_finder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/deflate_fixtures.hpp"

namespace ks::detail {
namespace {

using test::next_random;
using test::report_text;

// A view without a copy: the string passed in must outlive the span.
std::span<const unsigned char> bytes_of(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// The type bits of the block at `bit`: 2 for a dynamic block.
unsigned block_type_at(std::string_view data, uint64_t bit) {
    // Deflate counts bits from the least significant end of each byte, so bit 13 is bit 5 of byte
    // 1.
    const auto byte_at = [&](uint64_t b) {
        return (static_cast<unsigned>(static_cast<unsigned char>(data[b / 8])) >> (b % 8)) & 1u;
    };
    // Bit 0 of a header is the final-block flag and is skipped. The type follows low bit first, so
    // bits 0 then 1 give 2.
    return byte_at(bit + 1) | byte_at(bit + 2) << 1;
}

TEST(DeflateBlockFinder, FindsEachDynamicBlockOfZlibOutput) {
    struct Setting {
        int level;
        int mem_level;
    };
    // The trace number joins both settings: level 6 with memory level 5 shows as 65.
    for (const Setting setting : {Setting{1, 8}, Setting{6, 8}, Setting{9, 8}, Setting{6, 5}}) {
        SCOPED_TRACE(setting.level * 10 + setting.mem_level);
        const std::string deflated =
            test::raw_deflate_of(report_text(2000000), setting.level, Z_DEFAULT_STRATEGY, 0,
                                 Z_NO_FLUSH, setting.mem_level);
        uint64_t end_byte = 0;
        const std::vector<test::BlockStart> starts = test::block_starts_of(deflated, end_byte);
        std::vector<uint64_t> dynamic;
        // The first block is left out because the search starts at bit 1, past its header, and so
        // is the last start, whose block carries the final flag.
        for (size_t i = 1; i + 1 < starts.size(); ++i)
            if (block_type_at(deflated, starts[i].bit) == 2) dynamic.push_back(starts[i].bit);
        // Without enough blocks the loop below would pass having checked next to nothing.
        ASSERT_GT(dynamic.size(), 5u);
        SpanOutput scratch;
        uint64_t from = 1;
        for (const uint64_t bit : dynamic) {
            // Each search resumes one bit after the last find, so a false find between two blocks
            // fails the test just as a missed block does.
            const std::optional<uint64_t> found =
                find_dynamic_block(bytes_of(deflated), from, UINT64_MAX, scratch);
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, bit);
            from = bit + 1;
        }
    }
}

TEST(DeflateBlockFinder, FindsNothingInRandomBytesOrBeyondTheLimit) {
    std::string random;
    uint64_t seed = 17;
    while (random.size() < 200000)
        random += static_cast<char>(next_random(seed));
    SpanOutput scratch;
    EXPECT_FALSE(find_dynamic_block(bytes_of(random), 0, UINT64_MAX, scratch).has_value());

    const std::string deflated = test::raw_deflate_of(report_text(600000), 6);
    uint64_t end_byte = 0;
    const std::vector<test::BlockStart> starts = test::block_starts_of(deflated, end_byte);
    ASSERT_GT(starts.size(), 2u);
    // The limit is exclusive: a block that begins right at it is not reported, and a limit one bit
    // further on lets it be found.
    EXPECT_FALSE(find_dynamic_block(bytes_of(deflated), 1, starts[1].bit, scratch).has_value());
    EXPECT_EQ(find_dynamic_block(bytes_of(deflated), 1, starts[1].bit + 1, scratch),
              std::optional<uint64_t>(starts[1].bit));
}

}  // namespace
}  // namespace ks::detail
