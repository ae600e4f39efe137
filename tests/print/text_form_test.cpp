// Tests of value text forms and text escaping.
#include "print/text_form.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "io/escape_text.hpp"
#include "io/utf8_check.hpp"

namespace ks {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct RealCase {
    double value;
    std::string_view text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RealCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const RealCase& c, std::ostream* os) {
    *os << c.text;
}

class RealTextForm : public ::testing::TestWithParam<RealCase> {};

// The same number goes through the direct function and through a Value, so the two ways cannot
// drift apart.
TEST_P(RealTextForm, IsShortestWithPointOrExponent) {
    EXPECT_EQ(text_form_real(GetParam().value), GetParam().text);
    EXPECT_EQ(text_form(Value::of_real(GetParam().value)), GetParam().text);
}

// The cases lie on both sides of each switch: 0.0001 is plain and 9.9999e-05 is not,
// 9999999999999998.0 is plain and 1e+16 is not. Exponents have at least two digits, hence 1e-05,
// and three where needed, as in 1e+100.
INSTANTIATE_TEST_SUITE_P(
    Table, RealTextForm,
    ::testing::Values(
        RealCase{60.0, "60.0"}, RealCase{2.5, "2.5"}, RealCase{1.0, "1.0"}, RealCase{0.0, "0.0"},
        RealCase{-0.0, "-0.0"}, RealCase{-2.5, "-2.5"}, RealCase{2021.0, "2021.0"},
        RealCase{0.1, "0.1"}, RealCase{1.0 / 3.0, "0.3333333333333333"}, RealCase{2.75, "2.75"},
        RealCase{100.0, "100.0"}, RealCase{1e15, "1000000000000000.0"},
        // The smallest decimal exponent still written plainly is -4, the largest 15.
        RealCase{1e-4, "0.0001"}, RealCase{0.00012345, "0.00012345"},
        RealCase{9.9999e-5, "9.9999e-05"}, RealCase{1e-5, "1e-05"}, RealCase{-1e-5, "-1e-05"},
        RealCase{9999999999999998.0, "9999999999999998.0"}, RealCase{1e16, "1e+16"},
        RealCase{1.5e16, "1.5e+16"}, RealCase{-1.5e16, "-1.5e+16"},
        RealCase{123456789012345680.0, "1.2345678901234568e+17"}, RealCase{1e100, "1e+100"},
        RealCase{5e-324, "5e-324"}, RealCase{1.7976931348623157e308, "1.7976931348623157e+308"},
        RealCase{nan, "nan"}));

TEST(TextForm, IntegersInDecimalDigits) {
    EXPECT_EQ(text_form(Value::of_integer(0)), "0");
    EXPECT_EQ(text_form(Value::of_integer(2021)), "2021");
    EXPECT_EQ(text_form(Value::of_integer(-20)), "-20");
    EXPECT_EQ(text_form(Value::of_integer(std::numeric_limits<int64_t>::max())),
              "9223372036854775807");
    // The magnitude of the smallest value does not fit in int64_t, so code that negates first and
    // then writes the digits would overflow here.
    EXPECT_EQ(text_form(Value::of_integer(std::numeric_limits<int64_t>::min())),
              "-9223372036854775808");
    EXPECT_EQ(text_form_integer(-7), "-7");
}

TEST(TextForm, MissingAndNotANumberPrintAsNan) {
    EXPECT_EQ(text_form(Value::missing()), "nan");
    EXPECT_EQ(text_form(Value::of_real(nan)), "nan");
    // The sign bit of a NaN must not show, although std::to_chars may write one as -nan.
    EXPECT_EQ(text_form(Value::of_real(-nan)), "nan");
}

TEST(TextForm, TextsAreTheirCharactersWithControlsEscaped) {
    EXPECT_EQ(text_form(Value::of_text("acme")), "acme");
    // An empty text stays empty and is not taken for a missing value, which prints as nan.
    EXPECT_EQ(text_form(Value::of_text("")), "");
    EXPECT_EQ(text_form(Value::of_text("a\nb")), "a\\nb");
    EXPECT_EQ(text_form(Value::of_text("caf\xc3\xa9")), "caf\xc3\xa9");
}

// The significant digits of a decimal text: no sign, point, exponent, or leading and trailing
// zeros.
std::string significant_digits(std::string_view text) {
    // Without an exponent the position is npos, and substr then takes the whole text. The exponent
    // has to go first, or its digits would be counted as well.
    const size_t e = text.find_first_of("eE");
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits.push_back(c);
    // Zero has no significant digit to keep, so it counts as the single digit 0; this also ensures
    // that the trimming below finds a nonzero digit. For 0.00120 the digits 000120 become 120 and
    // then 12.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

/// The fewest significant digits with which a decimal text reads back to `v`.
size_t fewest_digits(double v) {
    for (int precision = 0; precision < 17; ++precision) {
        char buf[64];
        // A precision of p writes p + 1 significant digits, so the loop covers 1 to 17. Even the
        // longest such text fits easily in 64 characters, which is why the result is not checked
        // for an error.
        const auto r =
            std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
        double back = 0;
        std::from_chars(buf, r.ptr, back);
        if (back == v)
            return significant_digits(std::string_view(buf, static_cast<size_t>(r.ptr - buf)))
                .size();
    }
    // Seventeen digits identify every finite double, so only a value that never equals itself gets
    // here.
    return 17;
}

// Takes the exponent from the shortest scientific form, so it belongs to the digits that are
// printed. The value must be finite, since otherwise there is no e to find.
int decimal_exponent(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    int exponent = 0;
    const size_t e = s.find('e');
    // std::from_chars accepts a minus sign but not a plus sign, so only the plus is skipped: e+16
    // is read from 16, e-05 from -05.
    const char* from = s.data() + e + 1 + (s[e + 1] == '+');
    std::from_chars(from, s.data() + s.size(), exponent);
    return exponent;
}

// For finite values only. A failed ASSERT leaves just this function, so the loops that call it
// must check for failures themselves.
void check_round_trip(double v) {
    const std::string text = text_form_real(v);
    SCOPED_TRACE(text);
    double back = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ec, std::errc());
    // The whole text must be used up; otherwise trailing characters after a valid number would go
    // unnoticed.
    ASSERT_EQ(r.ptr, text.data() + text.size());
    // The bytes are compared because == treats 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << "does not read back to the same double";

    // Shortest: as many significant digits as the fewest that still read back.
    EXPECT_EQ(significant_digits(text).size(), fewest_digits(v));

    const int exponent = decimal_exponent(v);
    const size_t e = text.find('e');
    // The form is decided by the exponent alone, not by the number of digits: 1e15 is plain with
    // all its zeros, while 1.5e16 is not.
    if (exponent < -4 || exponent >= 16) {
        ASSERT_NE(e, std::string::npos);
        // Sign and at least two exponent digits.
        ASSERT_GE(text.size() - e, 4u);
        EXPECT_TRUE(text[e + 1] == '+' || text[e + 1] == '-');
    } else {
        ASSERT_EQ(e, std::string::npos);
        const size_t point = text.find('.');
        ASSERT_NE(point, std::string::npos);
        EXPECT_LT(point + 1, text.size()) << "a digit must follow the point";
    }
}

TEST(TextFormProperty, RandomBitPatternsReadBack) {
    // The fixed seed gives the same values in every run, so a failure can be repeated. Random bits
    // spread the values over the whole exponent range, subnormal numbers included.
    std::mt19937_64 random(20210713);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // About one pattern in 2048 is an infinity or a NaN. The text of a NaN does not keep its
        // bits, so it could not pass the comparison of bytes.
        if (!std::isfinite(v)) continue;
        check_round_trip(v);
        // Stops at the first bad value, which would otherwise be followed by thousands of similar
        // messages.
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

TEST(TextFormProperty, RandomDecimalsAroundTheFormBoundariesReadBack) {
    // Short decimals with exponents around the switch between plain and exponent form, where the
    // placing of the point is easiest to get wrong.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> exponent(-8, 20);
    std::uniform_int_distribution<int> digits(1, 17);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 100000; ++i) {
        std::string text = (random() & 1) ? "-" : "";
        const int n = digits(random);
        // The remainder keeps the first digit between 1 and 9, so the exponent chosen below is the
        // true decimal exponent. With a leading zero the value would move away from the boundary.
        text += static_cast<char>('1' + digit(random) % 9);
        text += '.';
        for (int k = 1; k < n; ++k)
            text += static_cast<char>('0' + digit(random));
        text += 'e' + std::to_string(exponent(random));
        double v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        check_round_trip(v);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

TEST(TextFormProperty, WholeNumbersEndInPointZeroUpToTheExponentForm) {
    // The values are the powers of seven up to 7^18, about 1.6e15; the next one is above 1e16.
    // They are all below 2^53 and therefore exact.
    for (double v = 1; v < 1e16; v *= 7) {
        const std::string text = text_form_real(std::trunc(v));
        EXPECT_EQ(text.substr(text.size() - 2), ".0") << text;
    }
}

struct EscapeCase {
    std::string_view raw;
    std::string_view escaped;
};

// Prints the escaped form, so that the control bytes of a case do not reach the terminal when a
// test fails.
void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.escaped;
}

class EscapeText : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeText, ControlCharactersBecomeEscapes) {
    EXPECT_EQ(escape_text(GetParam().raw), GetParam().escaped);
}

using namespace std::string_view_literals;

// The case with a NUL needs the sv suffix, since a plain literal would end at that byte. The
// literal before 2J is split because a hex escape takes in every hex digit that follows. Among the
// malformed cases are an overlong form (c0 af), a surrogate (ed a0 80) and a code point above
// U+10FFFF (f4 90 80 80).
INSTANTIATE_TEST_SUITE_P(
    Table, EscapeText,
    ::testing::Values(EscapeCase{"acme", "acme"}, EscapeCase{"", ""}, EscapeCase{"a\nb", "a\\nb"},
                      EscapeCase{"a\tb", "a\\tb"}, EscapeCase{"a\rb", "a\\rb"},
                      EscapeCase{"\x01", "\\x01"}, EscapeCase{"\x1b[31mred", "\\x1b[31mred"},
                      EscapeCase{"\x1f", "\\x1f"}, EscapeCase{"\x7f", "\\x7f"},
                      EscapeCase{"a\0b"sv, "a\\x00b"},
                      // C1 controls, U+0080 to U+009F, in their UTF-8 form.
                      EscapeCase{"x\xc2\x85y", "x\\x85y"}, EscapeCase{"\xc2\x9b", "\\x9b"},
                      EscapeCase{"\xc2\x80", "\\x80"},
                      // Bytes outside well-formed UTF-8, each on its own: a raw 0x9b is the
                      // 8-bit CSI, and the bytes after a broken sequence may start a good one.
                      EscapeCase{"ab\xc2", "ab\\xc2"},
                      EscapeCase{"\x9b"
                                 "2J",
                                 "\\x9b2J"},
                      EscapeCase{"caf\xe9", "caf\\xe9"}, EscapeCase{"\xff\xfe", "\\xff\\xfe"},
                      EscapeCase{"\xe2\x82z", "\\xe2\\x82z"},
                      EscapeCase{"\xe2\x82\xc3\xa9", "\\xe2\\x82\xc3\xa9"},
                      EscapeCase{"\xc0\xaf", "\\xc0\\xaf"},
                      EscapeCase{"\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      EscapeCase{"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                      // Printable text outside ASCII stays as it is.
                      EscapeCase{"\xc2\xa0", "\xc2\xa0"}, EscapeCase{"caf\xc3\xa9", "caf\xc3\xa9"},
                      EscapeCase{"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
                      EscapeCase{" ~!", " ~!"}));

// Whatever the bytes, what is written is UTF-8 without a control character, and escaping it again
// leaves it as it is (messages escape their parts, and the error stream escapes them once more).
TEST(EscapeTextProperty, AnyBytesGiveSafeUtf8ThatStaysAsItIs) {
    std::mt19937 random(7);
    // Bytes that matter most often: ASCII, controls, leads, continuations and the never-used.
    const std::string pool = "a\n\x1b\x7f\x9b\xc2\xc3\xe2\xed\xf0\xf4\x80\x9f\xa0\xbf\xc0\xff";
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 11, so empty texts are tried too, and sequences are often cut off
        // at the end.
        std::string raw(random() % 12, ' ');
        for (char& c : raw)
            c = random() % 4 == 0 ? static_cast<char>(random() % 256)
                                  : pool[random() % pool.size()];
        const std::string escaped = escape_text(raw);
        ASSERT_TRUE(is_utf8(escaped)) << escaped;
        for (size_t i = 0; i < escaped.size(); ++i) {
            const auto c = static_cast<unsigned char>(escaped[i]);
            ASSERT_FALSE(c < 0x20 || c == 0x7f) << escaped;
            // The byte c2 followed by 80 to 9f encodes a C1 control. Only the upper end is
            // compared, because the UTF-8 check above has already shown that the next byte is at
            // least 80.
            ASSERT_FALSE(c == 0xc2 && i + 1 < escaped.size() &&
                         static_cast<unsigned char>(escaped[i + 1]) <= 0x9f)
                << escaped;
        }
        // This holds only while a backslash is left alone; if it were doubled, each pass would
        // lengthen the text. The price is that a line feed and a written backslash with n give the
        // same result, so escaping cannot be undone.
        ASSERT_EQ(escape_text(escaped), escaped);
    }
}

}  // namespace
}  // namespace ks
