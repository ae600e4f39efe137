// Tests of the numbers shown to people.
#include "report/number_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace ks::report {
namespace {

// Checks the texts that grouped and fixed make of whole and real numbers. The whole numbers reach
// down to the smallest int64_t, whose magnitude does not fit in a positive int64_t, so simply
// negating it would overflow.
TEST(ReportNumberFormat, CountsAreGroupedByThousands) {
    const std::pair<int64_t, std::string_view> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {-1234567, "-1,234,567"},
        {10000000, "10,000,000"},
        {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(grouped(value), text) << value;
}

struct FixedCase {
    double value;
    int decimals;
    std::string_view text;
};

// A value that rounds to zero loses its sign, so -0.001 with 2 decimals reads "0.00"; infinity and
// not-a-number read "-".
TEST(ReportNumberFormat, RealsAreRoundedAndGroupedWithoutANegativeZero) {
    const FixedCase cases[] = {
        {288646.55, 2, "288,646.55"},
        {0.005, 2, "0.01"},
        {2.345, 1, "2.3"},
        {-0.001, 2, "0.00"},
        {-1234.5, 1, "-1,234.5"},
        {7, 0, "7"},
        {1e21, 0, "1,000,000,000,000,000,000,000"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "-"},
        {std::numeric_limits<double>::infinity(), 2, "-"},
    };
    for (const FixedCase& c : cases)
        EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value;
}

}  // namespace
}  // namespace ks::report
