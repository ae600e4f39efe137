// Cutting the data into blocks at line feeds, with the first block sized by the data's expected
// length, and lines longer than the limit refused.
#include "load/block_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "error.hpp"
#include "load/record_scanner.hpp"

namespace ks::detail {
namespace {

struct Cut {
    std::vector<std::string> blocks;
    size_t first_capacity = 0;
};

// A source that hands out `data` at most `step` bytes per read; `at` counts what it handed out.
BlockReader::ReadFn reads_of(const std::string& data, size_t step, size_t& at) {
    return [&data, step, &at](char* dst, size_t n) {
        const size_t k = std::min({n, step, data.size() - at});
        std::memcpy(dst, data.data() + at, k);
        at += k;
        return k;
    };
}

// Reads `data` through a BlockReader told to expect `expected` bytes, `step` bytes per read.
Cut cut(const std::string& data, uint64_t expected, size_t block_size, size_t step = 1 << 20) {
    size_t at = 0;
    BlockReader reader(reads_of(data, step, at), block_size);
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

// What a reader with a line limit makes of some data: the bytes it delivered in blocks, and where
// a line too long starts (npos when none is).
struct LimitedCut {
    std::string delivered;
    size_t too_long_at = std::string::npos;
    size_t largest_capacity = 0;
};

LimitedCut cut_limited(const std::string& data, size_t block_size, size_t limit, size_t step,
                       bool extend_first = false) {
    size_t at = 0;
    BlockReader reader(reads_of(data, step, at), block_size, limit);
    LimitedCut out;
    Block b;
    reader.fill(b);
    if (extend_first && !b.last && !b.read_failure) reader.extend(b);
    for (;;) {
        out.largest_capacity = std::max(out.largest_capacity, b.bytes.capacity());
        out.delivered.append(b.bytes.data(), b.size);
        if (b.read_failure) {
            EXPECT_THROW(std::rethrow_exception(b.read_failure), LineTooLong);
            out.too_long_at = out.delivered.size();
            return out;
        }
        if (b.last) return out;
        reader.fill(b);
    }
}

struct LimitCase {
    const char* name;
    std::string data;
    size_t too_long_at;  // npos: every line is within the limit
};

constexpr size_t limit = 100;
constexpr size_t none = std::string::npos;

std::vector<LimitCase> limit_cases() {
    const std::string at_limit(limit, 'a');
    const std::string over_limit(limit + 1, 'b');
    return {
        {"lines_at_the_limit", "h\n" + at_limit + "\n" + at_limit + "\nshort\n", none},
        {"last_line_at_the_limit_without_line_feed", "h\n" + at_limit, none},
        {"first_line_over", over_limit + "\nshort\n", 0},
        {"line_over_after_others", "h\n12\n" + over_limit + "\nshort\n", 5},
        {"line_over_at_the_end_without_line_feed", "h\n12\n" + over_limit, 5},
        {"line_without_end", "h\n" + std::string(5000, '\0'), 2},
        {"line_over_after_many_blocks", std::string(300, '\n') + over_limit + "\n", 300},
    };
}

// The limit holds in every chunking and with every block size up to it; a line at the limit
// passes whole, one byte more fails where the line starts.
TEST(BlockReaderLimit, RefusesExactlyTheLinesOverTheLimit) {
    for (const LimitCase& c : limit_cases()) {
        for (const size_t block : {size_t{1}, size_t{7}, size_t{64}, limit}) {
            for (const size_t step : {size_t{1}, size_t{3}, size_t{1} << 20}) {
                for (const bool extend_first : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block) +
                                 ", step " + std::to_string(step) +
                                 (extend_first ? ", first block extended" : ""));
                    const LimitedCut got = cut_limited(c.data, block, limit, step, extend_first);
                    EXPECT_EQ(got.too_long_at, c.too_long_at);
                    EXPECT_EQ(got.delivered, c.data.substr(0, c.too_long_at));
                }
            }
        }
    }
}

// A line without end takes no more memory than the limit, however long it goes on.
TEST(BlockReaderLimit, LineWithoutEndStopsAtTheLimit) {
    const size_t big_limit = size_t{1} << 20;
    const std::string data = "h\n" + std::string(8 * big_limit, 'z');
    for (const size_t block : {size_t{4096}, size_t{64} << 10}) {
        const LimitedCut got = cut_limited(data, block, big_limit, size_t{1} << 20);
        EXPECT_EQ(got.too_long_at, 2u);
        EXPECT_LE(got.largest_capacity, 2 + big_limit + 1 + scan_padding);
    }
}

TEST(BlockReaderLimit, TooLongLineNamesTheFileAndTheLine) {
    const struct {
        size_t limit;
        const char* shown;
    } limits[] = {{max_line_bytes, "256 MiB"}, {size_t{4} << 10, "4 KiB"}, {100, "100 bytes"}};
    for (const auto& l : limits) {
        Block b;
        b.read_failure = std::make_exception_ptr(LineTooLong{l.limit});
        try {
            rethrow_read_failure("data/report.csv", b, 41);
            ADD_FAILURE() << "nothing thrown";
        } catch (const DataFileError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("data/report.csv: line 42 is longer than ") + l.shown);
        }
    }
    Block other;
    other.read_failure = std::make_exception_ptr(std::runtime_error("disk gone"));
    EXPECT_THROW(rethrow_read_failure("x.csv", other, 0), std::runtime_error);
}

}  // namespace
}  // namespace ks::detail
