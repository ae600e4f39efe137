// Reading one field as a missing value, a whole number or a real, at the edges of each syntax.
#include "load/cell_parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ks::detail {
namespace {

TEST(CellParse, MissingTextsAreExactSpellings) {
    for (const char* text :
         {"", "NA", "N/A", "n/a", "NULL", "null", "NaN", "-NaN", "nan", "-nan", "#N/A", "#N/A N/A",
          "#NA", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN", "<NA>"})
        EXPECT_TRUE(is_missing_text(text)) << '"' << text << '"';
    // Other letter cases, blanks around and near spellings are values, not missing ones.
    for (const char* text : {"na", "Na", " NA", "NA ", "None", "-", "#", "1", "<NA", "#N/A N/A ",
                             "-1.#QNAN0", "nul", "NaNa"})
        EXPECT_FALSE(is_missing_text(text)) << '"' << text << '"';
}

TEST(CellParse, IntegersWithinSixtyFourBits) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"-0", 0},
        {"+7", 7},
        {" \t12\t ", 12},
        {"000000000000000000000000042", 42},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1 2", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        int64_t got = -1;
        const bool read = read_integer(c.text, got);
        EXPECT_EQ(read, c.value.has_value()) << '"' << c.text << '"';
        if (read && c.value) {
            EXPECT_EQ(got, *c.value) << '"' << c.text << '"';
        }
    }
}

TEST(CellParse, GeneralRealsBeyondTheDoubleRangeSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const std::vector<Case> cases = {
        {" 2.5\t", 2.5},       {".5", 0.5},           {"5.", 5.0},
        {"1e400", inf},        {"-1e400", -inf},      {"0.00001e309", 1e304},
        {"1e-400", 0.0},       {"123e-330", 0.0},     {"1e99999999999999999999", inf},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x1p3", std::nullopt},
        {"+-1", std::nullopt}, {"1e", std::nullopt},  {".", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_real_general(c.text), c.value) << '"' << c.text << '"';
}

// The bits of a read: its outcome and, when it succeeds, the exact double.
std::string bits_of(bool read, double v) {
    if (!read) return "no number";
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return std::to_string(bits);
}

std::string fast_bits(const std::string& text) {
    double v = 0;
    const bool read = read_real(text, v);
    return bits_of(read, v);
}

std::string general_bits(const std::string& text) {
    const std::optional<double> v = parse_real_general(text);
    return bits_of(v.has_value(), v.value_or(0));
}

TEST(CellParse, ShortDecimalPathMatchesTheGeneralReading) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 17);
        const int point =
            static_cast<int>(random() % static_cast<uint64_t>(digits + 2)) - 1;  // -1: no point
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        ASSERT_EQ(fast_bits(text), general_bits(text)) << text;
    }
    for (const char* text : {".5", "5.", "-0.0", "+1.25", "0.1", "999999999999999.9", "1.", "."})
        EXPECT_EQ(fast_bits(text), general_bits(text)) << text;
}

}  // namespace
}  // namespace ks::detail
