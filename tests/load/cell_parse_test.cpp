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
    // The empty field counts as missing, and so do the signed NaN forms, though a leading minus
    // could also begin a number.
    for (const char* text :
         {"", "NA", "N/A", "n/a", "NULL", "null", "NaN", "-NaN", "nan", "-nan", "#N/A", "#N/A N/A",
          "#NA", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN", "<NA>"})
        EXPECT_TRUE(is_missing_text(text)) << '"' << text << '"';
    // Other letter cases, blanks around and near spellings are values, not missing ones.
    for (const char* text : {"na", "Na", " NA", "NA ", "None", "-", "#", "1", "<NA", "#N/A N/A ",
                             "-1.#QNAN0", "nul", "NaNa"})
        EXPECT_FALSE(is_missing_text(text)) << '"' << text << '"';
}

// An empty optional stands for a text that read_integer must refuse.
TEST(CellParse, IntegersWithinSixtyFourBits) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    // Blanks and tabs around the digits are allowed but not between them, and leading zeros do not
    // count towards overflow. One step past either limit is refused, neither wrapped nor clamped.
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
        // The value is compared only after a successful read, so nothing is asked of the output
        // variable when the text is refused.
        if (read && c.value) {
            EXPECT_EQ(got, *c.value) << '"' << c.text << '"';
        }
    }
}

// Unlike integers, a real out of range still reads as a number: too large gives a signed infinity,
// too small gives zero.
TEST(CellParse, GeneralRealsBeyondTheDoubleRangeSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // The range is judged on the whole value, not the exponent alone: 0.00001e309 is 1e-5 times
    // 1e309, which is a finite 1e304. 123e-330 is 1.23e-328, below the smallest subnormal double,
    // so it becomes 0. An exponent too long for a 64-bit integer must still give infinity.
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
    // Comparing the bits tells -0.0 from 0.0, which == would call equal, and shows a difference in
    // the last digit of the mantissa.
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
    // The 0 for a refused text never shows, since bits_of returns before it looks at the value.
    return bits_of(v.has_value(), v.value_or(0));
}

TEST(CellParse, ShortDecimalPathMatchesTheGeneralReading) {
    // The fixed seed and the plain remainders, without a library distribution, make each run draw
    // the same texts, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 17);
        // With 3 digits the draw runs from -1 to 3: 0, 1 and 2 put the point before that digit,
        // while -1 and 3 both leave it out. A trailing point therefore comes only from the fixed
        // list below.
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

// The reading the word-at-a-time path must agree with: each syntax tried in turn.
std::string typed_the_long_way(const std::string& text) {
    int64_t i = 0;
    double r = 0;
    // The first syntax that fits wins, so 42 is an integer and is never tried as a real.
    if (read_integer(text, i)) return "integer " + std::to_string(i);
    if (is_missing_text(text)) return "missing";
    if (read_real(text, r)) return "real " + bits_of(true, r);
    return "text";
}

// read_cell on `text` followed by `after`, the bytes that happen to come next in the block;
// cell_type must give the same type.
std::string typed_in_a_block(const std::string& text, const std::string& after) {
    // The eight extra bytes keep a whole-word load that starts inside the field within the string,
    // even when nothing follows the field.
    const std::string block = text + after + std::string(8, '\xff');
    const std::string_view field(block.data(), text.size());
    int64_t i = 0;
    double r = 0;
    const CellType type = read_cell(field, i, r);
    // This text equals no result of typed_the_long_way, so a disagreement between the two
    // functions fails the caller's comparison.
    if (cell_type(field) != type) return "cell_type differs from read_cell";
    switch (type) {
        case CellType::integer:
            return "integer " + std::to_string(i);
        case CellType::missing:
            return "missing";
        case CellType::real:
            return "real " + bits_of(true, r);
        case CellType::text:
            return "text";
    }
    return "?";
}

TEST(CellParse, ReadCellTypesAsEachSyntaxInTurn) {
    // Around eight bytes (one word), with a point first, last or doubled, signs, blanks, bytes
    // of multi-byte characters and the missing spellings that start like numbers.
    const char* const texts[] = {
        "",          "0",         "7",         "42",        "2019",     "12345678", "99999999",
        "00000000",  "123456789", "1234567.8", "1.2345678", ".1234567", "1234567.", ".",
        "..",        "1..2",      "1.2.3",     "5.",        ".5",       "9.048",    "-1",
        "+1",        "-1.5",      " 1",        "1 ",        "1\t",      "1e3",      "1E-2",
        "0x10",      "1.#IND",    "-1.#IND",   "1.#QNAN",   "NA",       "nan",      "\xc3\xa9",
        "1\xc3\xa9", "\x80",      "1/2",       "1:2",       "12:30",    "0.0",      "00.00",
        "10.1.1.1",  "abcdefgh",  "1234567a",  "a1234567",  "1,5",
    };
    for (const char* text : texts)
        for (const std::string after : {"", ",", "9", "\n", ".5", "\x80\x80"})
            EXPECT_EQ(typed_in_a_block(text, after), typed_the_long_way(text))
                << testing::PrintToString(std::string(text)) << " then "
                << testing::PrintToString(after);
}

TEST(CellParse, ReadCellAgreesOnRandomShortFields) {
    std::mt19937_64 random(11);
    // Digits are listed twice, making them 20 of the 30 characters, so many texts are numbers or
    // nearly so.
    const std::string alphabet = "0123456789.0123456789.-+ eE#N\x80";
    for (int n = 0; n < 300000; ++n) {
        std::string text, after;
        // Lengths run from 0 to 10, on both sides of the eight bytes of a word.
        const size_t length = random() % 11;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        for (size_t i = 0; i < 8; ++i)
            after += alphabet[random() % alphabet.size()];
        ASSERT_EQ(typed_in_a_block(text, after), typed_the_long_way(text))
            << testing::PrintToString(text) << " then " << testing::PrintToString(after);
    }
}

}  // namespace
}  // namespace ks::detail
