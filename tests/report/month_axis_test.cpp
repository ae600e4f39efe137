// Tests of the per-month charts' time axis: months without rows between the first and the last
// stand on it as empty places.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/page_parts.hpp"

namespace ks::report::detail {
namespace {

/// A month number as a grouping by month keys it: year * 12 + month - 1.
int64_t month(int64_t year, int64_t m) {
    return year * 12 + m - 1;
}

struct AxisCase {
    std::string name;
    std::vector<int64_t> rows;      // the months that have rows, in order
    std::vector<int64_t> expected;  // every month on the axis
};

TEST(ReportMonthAxis, EveryMonthFromFirstToLastStandsOnceAndOnlyRowsCarryFigures) {
    const AxisCase cases[] = {
        {"no rows", {}, {}},
        {"one month", {month(2026, 3)}, {month(2026, 3)}},
        {"consecutive", {month(2026, 1), month(2026, 2)}, {month(2026, 1), month(2026, 2)}},
        {"a gap of four months",
         {month(2026, 1), month(2026, 6)},
         {month(2026, 1), month(2026, 2), month(2026, 3), month(2026, 4), month(2026, 5),
          month(2026, 6)}},
        {"across the turn of a year",
         {month(2025, 11), month(2026, 2)},
         {month(2025, 11), month(2025, 12), month(2026, 1), month(2026, 2)}},
        {"several gaps",
         {month(2024, 1), month(2024, 3), month(2024, 4), month(2024, 7)},
         {month(2024, 1), month(2024, 2), month(2024, 3), month(2024, 4), month(2024, 5),
          month(2024, 6), month(2024, 7)}},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<usage::Row> rows;
        for (const int64_t m : c.rows)
            rows.push_back(usage::Row{{usage::KeyValue{m, {}}}, {}});
        const auto axis = month_axis(rows);
        ASSERT_EQ(axis.size(), c.expected.size());
        size_t next_row = 0;
        for (size_t i = 0; i < axis.size(); ++i) {
            EXPECT_EQ(axis[i].first, c.expected[i]) << "place " << i;
            const bool has_row =
                next_row < rows.size() && rows[next_row].keys[0].number == axis[i].first;
            if (has_row) {
                EXPECT_EQ(axis[i].second, &rows[next_row]) << "place " << i;
                ++next_row;
            } else {
                EXPECT_EQ(axis[i].second, nullptr) << "place " << i;
            }
        }
        EXPECT_EQ(next_row, rows.size());
    }
}

}  // namespace
}  // namespace ks::report::detail
