// Integers kept in the narrowest width: values survive every widening, copy and move.
#include "table/narrow_ints.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace ks {
namespace {

// Fills NarrowInts by append and push_back and checks that the values read back unchanged while
// the stored width is the narrowest that holds them. Values are read by index through values_of,
// and the width is read through visit, which hands its callback a pointer of the stored type.
// Copies and moves must carry over both the values and the width.
std::vector<int64_t> values_of(const NarrowInts& n) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < n.size(); ++i)
        out.push_back(n[i]);
    return out;
}

// Bytes per stored value, as the columns' readers see them.
size_t stored_width(const NarrowInts& n) {
    return n.visit([](const auto* values, size_t) { return sizeof *values; });
}

TEST(NarrowInts, AppendWidenAndCopy) {
    NarrowInts n;
    n.reserve(4);
    // The two bounds may be wider than the values: indexes 0 to 2 give -1, 0 and 1, within -1 to
    // 100.
    n.append(3, -1, 100, [](size_t i) { return static_cast<int64_t>(i) - 1; });
    n.append(2, 40000, 40001, [](size_t i) { return static_cast<int64_t>(40000 + i); });
    // Does not fit in 32 bits, so the values already stored must be widened to 8 bytes with it.
    n.push_back(-5000000000);
    const NarrowInts copy = n;
    const std::vector<int64_t> expected = {-1, 0, 1, 40000, 40001, -5000000000};
    ASSERT_EQ(copy.size(), expected.size());
    EXPECT_EQ(stored_width(copy), 8u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(n[i], expected[i]);
        EXPECT_EQ(copy[i], expected[i]);
    }
}

// Each pair of limits sits at the edge of a signed width: 127 fits in one byte, 128 needs two. An
// empty list stays at one byte.
TEST(NarrowInts, WidthIsTheNarrowestHoldingEveryValue) {
    struct Case {
        std::vector<int64_t> values;
        unsigned width;
    };
    const std::vector<Case> cases = {
        {{}, 1},
        {{0, -128, 127}, 1},
        {{127, 128}, 2},
        {{-129}, 2},
        {{-32768, 32767}, 2},
        {{32768}, 4},
        {{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}, 4},
        {{int64_t{1} << 31}, 8},
        {{std::numeric_limits<int64_t>::min(), 5, std::numeric_limits<int64_t>::max()}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        NarrowInts pushed;
        for (const int64_t v : c.values)
            pushed.push_back(v);
        EXPECT_EQ(stored_width(pushed), c.width);
        EXPECT_EQ(values_of(pushed), c.values);
    }
}

TEST(NarrowInts, VisitSeesTheStoredTypeAndMovesKeepTheValues) {
    NarrowInts n;
    for (int64_t v = -3; v < 300; ++v)
        n.push_back(v);
    const size_t bytes = n.visit([](const auto* data, size_t count) {
        int64_t sum = 0;
        for (size_t i = 0; i < count; ++i)
            sum += data[i];
        // The sum of the 303 values from -3 to 299, which is 44844.
        EXPECT_EQ(sum, (-3 + 299) * 303 / 2);
        return sizeof(*data);
    });
    EXPECT_EQ(bytes, 2u);

    NarrowInts moved = std::move(n);
    EXPECT_EQ(moved.size(), 303u);
    EXPECT_EQ(moved[0], -3);
    EXPECT_EQ(moved[302], 299);
    NarrowInts assigned;
    assigned.push_back(int64_t{1} << 40);
    // The target already stores 8-byte values; the move must replace its width too, bringing it
    // down to 2.
    assigned = std::move(moved);
    EXPECT_EQ(stored_width(assigned), 2u);
    EXPECT_EQ(values_of(assigned).back(), 299);
}

}  // namespace
}  // namespace ks
