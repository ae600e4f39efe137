// Tests of the numbers written for scripts.
#include "usage/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace ks::usage {
namespace {

std::string real_text(const double v) {
    std::string out;
    append_real(out, v);
    return out;
}

struct RealCase {
    double value;
    std::string_view text;
};

TEST(UsageNumberText, RealsShortestPlainInsideTheRangeExponentOutside) {
    const RealCase cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {3.0, "3"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        // Whole values stay plain where the exponent form would be shorter.
        {100000.0, "100000"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e22, "1.5e+22"},
        {1e-6, "0.000001"},
        {1.25e-6, "0.00000125"},
        {9.9e-7, "9.9e-07"},
        {-9.9e-7, "-9.9e-07"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {12.345, "12.345"},
    };
    for (const RealCase& c : cases)
        EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

TEST(UsageNumberText, CountsAreDecimalIntegers) {
    const std::pair<int64_t, std::string_view> cases[] = {
        {0, "0"},
        {7, "7"},
        {1000000, "1000000"},
        {std::numeric_limits<int64_t>::max(), "9223372036854775807"}};
    for (const auto& [value, text] : cases) {
        std::string out = "x";
        append_count(out, value);
        EXPECT_EQ(out, "x" + std::string(text));
    }
}

// Any finite double, whatever its bits, is written as a text that reads back to the same double
// and holds only what a JSON number may hold.
TEST(UsageNumberText, EveryFiniteDoubleReadsBack) {
    std::mt19937_64 random(20240613);
    for (int i = 0; i < 200000; ++i) {
        const double v = std::bit_cast<double>(random());
        if (!std::isfinite(v)) continue;
        const std::string text = real_text(v);
        double back = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(r.ec, std::errc()) << text;
        ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
        ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << text;
        ASSERT_EQ(text.find_first_not_of("-0123456789.e+"), std::string::npos) << text;
        ASSERT_NE(text.front(), '.') << text;
        ASSERT_NE(text.back(), '.') << text;
    }
}

}  // namespace
}  // namespace ks::usage
