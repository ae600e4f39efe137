// Row-wise work by stretches: ranges in row order, answers that ignore the thread count, failures.
#include "parallel/by_stretch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ks {
namespace {

using Range = std::pair<size_t, size_t>;

// Each stretch returns its own bounds, so the results spell out how the rows were divided.
// result_bytes is only a claimed size, which lets a case ask for huge results without allocating
// them.
std::vector<Range> ranges_of(size_t n, size_t result_bytes) {
    return by_stretch<Range>(n, result_bytes, [](size_t b, size_t e) { return Range{b, e}; });
}

TEST(ByStretch, StretchesCoverTheRowsInOrder) {
    const size_t s = stretch_rows;
    struct Case {
        const char* name;
        size_t n;
        size_t result_bytes;
        std::vector<Range> ranges;
    };
    // With 5 * s + 7 rows the sixth range holds the last 7. In the last case three results of half
    // the limit would come to one and a half times the limit, so the rows are expected as one
    // range.
    const Case cases[] = {
        {"no rows", 0, 8, {}},
        {"a few rows", 10, 8, {{0, 10}}},
        {"exactly one stretch", s, 8, {{0, s}}},
        {"one row more", s + 1, 8, {{0, s}, {s, s + 1}}},
        {"several",
         5 * s + 7,
         8,
         {{0, s}, {s, 2 * s}, {2 * s, 3 * s}, {3 * s, 4 * s}, {4 * s, 5 * s}, {5 * s, 5 * s + 7}}},
        {"results too large to keep per stretch", 3 * s, stretch_memory_limit / 2, {{0, 3 * s}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ranges_of(c.n, c.result_bytes), c.ranges) << c.name;
}

// Each stretch's result depends on its rows only, so the results are the same however many
// threads shared them; many stretches give the threads a chance to interleave.
TEST(ByStretch, ResultsBelongToTheirStretch) {
    // The 3 extra rows make a 201st, short stretch.
    const size_t n = 200 * stretch_rows + 3;
    const std::vector<double> sums =
        by_stretch<double>(n, sizeof(double), [](size_t begin, size_t end) {
            double sum = 0;
            // One row in 4096 keeps the work small, yet the terms depend on r, so a result stored
            // under the wrong stretch would differ. The + 1 avoids dividing by zero at row 0.
            for (size_t r = begin; r < end; r += 4096)
                sum += 1.0 / static_cast<double>(r + 1);
            return sum;
        });
    ASSERT_EQ(sums.size(), 201u);
    for (size_t i = 0; i < sums.size(); ++i) {
        double sum = 0;
        // Same start, step and order of additions as in the callback, which is why the doubles can
        // be compared exactly. The min ends the last stretch at n.
        for (size_t r = i * stretch_rows; r < std::min(n, (i + 1) * stretch_rows); r += 4096)
            sum += 1.0 / static_cast<double>(r + 1);
        EXPECT_EQ(sums[i], sum) << "stretch " << i;
    }
}

TEST(ByStretch, FirstFailureInRowOrderPropagates) {
    const size_t stretches = 64;
    for (const std::vector<size_t>& failing :
         std::vector<std::vector<size_t>>{{0}, {5}, {63}, {9, 3, 40}, {62, 63}}) {
        std::string thrown;
        try {
            by_stretch<int>(stretches * stretch_rows, sizeof(int), [&](size_t begin, size_t) {
                // The message carries the stretch number. The comparison relies on each stretch
                // being called separately, with begin at a multiple of stretch_rows.
                for (const size_t f : failing)
                    if (begin == f * stretch_rows) throw std::runtime_error(std::to_string(f));
                return 0;
            });
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        // For {9, 3, 40} the answer must be "3", even if another thread fails on stretch 9 earlier
        // in time. If nothing is thrown, the empty string matches no number.
        size_t first = failing.front();
        for (const size_t f : failing)
            first = std::min(first, f);
        EXPECT_EQ(thrown, std::to_string(first));
    }
}

}  // namespace
}  // namespace ks
