// Cutting the data into blocks at line feeds, with the first block sized by the data's expected
// length.
#include "load/block_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "load/record_scanner.hpp"

namespace ks::detail {
namespace {

struct Cut {
    std::vector<std::string> blocks;
    size_t first_capacity = 0;
};

// Reads `data` through a BlockReader told to expect `expected` bytes, `step` bytes per read.
Cut cut(const std::string& data, uint64_t expected, size_t block_size, size_t step = 1 << 20) {
    size_t at = 0;
    BlockReader reader(
        [&](char* dst, size_t n) {
            const size_t k = std::min({n, step, data.size() - at});
            std::memcpy(dst, data.data() + at, k);
            at += k;
            return k;
        },
        block_size);
    reader.expect_data_size(expected);
    Cut out;
    Block b;
    for (;;) {
        reader.fill(b);
        if (out.blocks.empty()) out.first_capacity = b.bytes.capacity();
        out.blocks.emplace_back(b.bytes.data(), b.size);
        if (b.last) return out;
    }
}

std::string lines(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += "2024,6,client " + std::to_string(i) + ",10.0.0." + std::to_string(i % 250) + "\n";
    return text;
}

TEST(BlockReader, SmallDataTakesABufferOfItsOwnSize) {
    const std::string data = lines(40);
    const Cut c = cut(data, data.size(), 1 << 16);
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0], data);
    EXPECT_LE(c.first_capacity, data.size() + 1 + scan_padding);
}

// A file the server appends to while it is read holds more than its size said at the start, and
// a short expectation must not lose or repeat a byte.
TEST(BlockReader, DataLongerThanExpectedIsReadOnWhole) {
    const std::string data = lines(400);
    for (const uint64_t expected : {uint64_t{0}, uint64_t{1}, uint64_t{100}, uint64_t{5000}}) {
        for (const size_t step : {size_t{7}, size_t{1} << 20}) {
            SCOPED_TRACE("expected " + std::to_string(expected) + ", step " + std::to_string(step));
            const Cut c = cut(data, expected, 4096, step);
            std::string joined;
            for (size_t i = 0; i < c.blocks.size(); ++i) {
                joined += c.blocks[i];
                if (i + 1 < c.blocks.size()) {
                    ASSERT_FALSE(c.blocks[i].empty());
                    EXPECT_EQ(c.blocks[i].back(), '\n');
                }
            }
            EXPECT_EQ(joined, data);
        }
    }
}

TEST(BlockReader, UnknownOrLargeExpectationsKeepWholeBlocks) {
    const std::string data = lines(400);
    const Cut plain = cut(data, 0, 4096);
    for (const uint64_t expected : {uint64_t{4096}, uint64_t{data.size()}}) {
        const Cut c = cut(data, expected, 4096);
        EXPECT_EQ(c.blocks, plain.blocks);
        EXPECT_EQ(c.first_capacity, plain.first_capacity);
    }
}

}  // namespace
}  // namespace ks::detail
