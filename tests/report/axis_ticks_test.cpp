// Tests of the round axis ticks.
#include "report/axis_ticks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ks::report {
namespace {

// Runs round_step and round_axis through tables of inputs and the results they must give. A step
// case pairs a rough step with its rounded one, where zero, negative, infinite and not-a-number
// input must give 1. An axis case adds a limit, and its ticks, top and tick count are then checked
// together.
struct StepCase {
    double rough;
    double step;
};

TEST(ReportAxisTicks, StepIsTheSmallestOneTwoOrFiveTimesAPowerOfTenAtLeastTheRoughOne) {
    const StepCase cases[] = {
        {1, 1},
        {1.01, 2},
        {2, 2},
        {2.1, 5},
        {5, 5},
        {5.5, 10},
        {10, 10},
        {0.3, 0.5},
        {0.1, 0.1},
        {0.011, 0.02},
        {1234, 2000},
        {1e-7, 1e-7},
        {4.9e12, 5e12},
        {0, 1},
        {-3, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
    };
    for (const StepCase& c : cases)
        EXPECT_DOUBLE_EQ(round_step(c.rough), c.step) << c.rough;
}

struct AxisCase {
    double largest;
    // Limits the steps rather than the ticks: 250758 / 5 is 50151.6, the next round step is
    // 100000, and the axis has four ticks, 0 to 300000.
    size_t most;
    std::vector<double> ticks;
};

TEST(ReportAxisTicks, AxisStartsAtZeroAndEndsAtTheFirstTickHoldingTheLargestValue) {
    const AxisCase cases[] = {
        {10, 5, {0, 2, 4, 6, 8, 10}},
        {9.1, 5, {0, 2, 4, 6, 8, 10}},
        {1, 5, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {0.47, 5, {0, 0.1, 0.2, 0.3, 0.4, 0.5}},
        {250758, 5, {0, 100000, 200000, 300000}},
        {3, 2, {0, 2, 4}},
        {0, 5, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {-4, 5, {0, 0.2, 0.4, 0.6, 0.8, 1}},
    };
    for (const AxisCase& c : cases) {
        const Axis axis = round_axis(c.largest, c.most);
        // Must stop the test on a mismatch, because the loop below indexes both lists up to the
        // expected length.
        ASSERT_EQ(axis.ticks.size(), c.ticks.size()) << c.largest;
        for (size_t i = 0; i < c.ticks.size(); ++i)
            EXPECT_NEAR(axis.ticks[i], c.ticks[i], 1e-12 * std::max(1.0, c.ticks.back()))
                << c.largest;
        EXPECT_DOUBLE_EQ(axis.top, axis.ticks.back());
        EXPECT_GE(axis.top, c.largest);
        EXPECT_LE(axis.ticks.size(), std::max<size_t>(c.most, 2) + 1) << c.largest;
    }
}

}  // namespace
}  // namespace ks::report
