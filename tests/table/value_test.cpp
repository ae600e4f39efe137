// Tests of the equality used by row selections.
#include "table/value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace ks {
namespace {

// Runs values_equal over a list of cell and option pairs, each with the answer expected of it.
// Each EqualityCase is one parameter of the ValuesEqual fixture, so a failing pair is reported
// under its own name and the rest still run. The cell is passed first and the option second, never
// the other way round, so a rule that must hold in both directions needs two entries.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// `name` becomes the end of the test's name, so it must be unique in the list and hold only
// letters, digits and underscores, as GoogleTest requires.
struct EqualityCase {
    const char* name;
    Value cell;
    Value option;
    bool equal;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EqualityCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const EqualityCase& c, std::ostream* os) {
    *os << c.name;
}

class ValuesEqual : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(ValuesEqual, ComparesNumbersByValueAndTextsByCharacters) {
    EXPECT_EQ(values_equal(GetParam().cell, GetParam().option), GetParam().equal);
}

// TwoToThe63 checks rounding at the top of the range: the largest int64_t, 2^63 - 1, becomes 2^63
// as a double and would then match the cell. A missing value equals nothing, not even another
// missing one, and the same goes for NaN. The lambda at the end names each test by its case
// instead of its index.
INSTANTIATE_TEST_SUITE_P(
    Table, ValuesEqual,
    ::testing::Values(
        EqualityCase{"IntegerInteger", Value::of_integer(2021), Value::of_integer(2021), true},
        EqualityCase{"IntegerOther", Value::of_integer(2021), Value::of_integer(2022), false},
        EqualityCase{"RealCellIntegerOption", Value::of_real(2021.0), Value::of_integer(2021),
                     true},
        EqualityCase{"IntegerCellRealOption", Value::of_integer(2021), Value::of_real(2021.0),
                     true},
        EqualityCase{"RealNotWhole", Value::of_real(2021.5), Value::of_integer(2021), false},
        EqualityCase{"RealReal", Value::of_real(0.1), Value::of_real(0.1), true},
        EqualityCase{"NegativeZero", Value::of_real(-0.0), Value::of_integer(0), true},
        // 2^53 + 1 has no double of its own: the comparison must not round the integer.
        EqualityCase{"BeyondDoublePrecision", Value::of_real(9007199254740992.0),
                     Value::of_integer(9007199254740993), false},
        EqualityCase{"TwoToThe63", Value::of_real(9223372036854775808.0),
                     Value::of_integer(std::numeric_limits<int64_t>::max()), false},
        EqualityCase{"TextText", Value::of_text("acme"), Value::of_text("acme"), true},
        EqualityCase{"TextCase", Value::of_text("Acme"), Value::of_text("acme"), false},
        EqualityCase{"TextPrefix", Value::of_text("acme"), Value::of_text("acm"), false},
        EqualityCase{"TextCellNumberOption", Value::of_text("2021"), Value::of_integer(2021),
                     false},
        EqualityCase{"NumberCellTextOption", Value::of_integer(2021), Value::of_text("2021"),
                     false},
        EqualityCase{"RealCellTextOption", Value::of_real(7.0), Value::of_text("7.0"), false},
        EqualityCase{"MissingCell", Value::missing(), Value::of_integer(0), false},
        EqualityCase{"MissingCellTextOption", Value::missing(), Value::of_text(""), false},
        EqualityCase{"MissingBoth", Value::missing(), Value::missing(), false},
        EqualityCase{"MissingOption", Value::of_integer(0), Value::missing(), false},
        EqualityCase{"NanCell", Value::of_real(nan), Value::of_real(nan), false},
        EqualityCase{"NanCellIntegerOption", Value::of_real(nan), Value::of_integer(0), false},
        EqualityCase{"InfinityCell", Value::of_real(inf), Value::of_integer(0), false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ks
