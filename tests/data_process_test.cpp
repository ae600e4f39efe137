// Tests of the aggregates, the unit conversion and the tick count over small CSV tables.
#include "data_process.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "load/load_table.hpp"
#include "print/text_form.hpp"
#include "printed.hpp"
#include "table/table_of.hpp"

namespace ks {
namespace {

using testing_support::table_of;

/// A table whose column "d" holds `cells` (empty texts are empty cells) beside a row number, so
/// that an empty cell does not make a blank line.
Table column_table(const std::vector<std::string>& cells) {
    // With no cells the text is this header alone, so the table has both columns and no rows.
    // Cells are written unquoted, so a cell holding a comma or a line break would shift the
    // columns.
    std::string csv = "i,d\n";
    for (size_t i = 0; i < cells.size(); ++i)
        csv += std::to_string(i) + "," + cells[i] + "\n";
    return table_of(csv);
}

// The reference points into `t`, so the table must outlive it. A missing name throws, which ends
// the test with a message instead of dereferencing null; a function that returns a value cannot
// use the ASSERT macros.
const Column& column(const Table& t, std::string_view name) {
    const Column* c = t.find(name);
    if (c == nullptr) throw std::logic_error("fixture lacks column " + std::string(name));
    return *c;
}

/// The kind and text form of a value, as "integer 60" or "real 10.5"; "nan" for a value that
/// is missing or not-a-number, whichever way it is held.
std::string shown(const Value& v) {
    // This check comes before the switch because a real not-a-number would otherwise get the
    // "real" prefix and a missing value would fall to the default. Expected results written as
    // "nan" therefore do not pin which of the two forms the aggregates return.
    if (v.kind == Value::Kind::missing || (v.kind == Value::Kind::real && std::isnan(v.real)))
        return "nan";
    // The kind goes in front so that a comparison fails when the number is right but its type is
    // not: an integer sum of 60 must not pass for a real 60.0.
    switch (v.kind) {
        case Value::Kind::integer:
            return "integer " + text_form(v);
        case Value::Kind::real:
            return "real " + text_form(v);
        default:
            return "text " + text_form(v);
    }
}

// Keeps the order of the values, so comparing the result with a literal list checks the order of
// the groups as well as their numbers.
std::vector<std::string> shown(const std::vector<Value>& values) {
    std::vector<std::string> out;
    for (const Value& v : values)
        out.push_back(shown(v));
    return out;
}

using test::Printed;

// The four texts are in the form that `shown` gives. `count` is the number of cells present, which
// can exceed the number of cells that enter the statistics.
struct AggregateCase {
    const char* name;
    std::vector<std::string> cells;
    std::string sum, max, min, mean;
    int64_t count;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe the
// parameter in its output; without it the struct would be dumped as raw bytes.
void PrintTo(const AggregateCase& c, std::ostream* os) {
    *os << c.name;
}

class Aggregates : public ::testing::TestWithParam<AggregateCase> {};

TEST_P(Aggregates, OverAWholeColumn) {
    const AggregateCase& c = GetParam();
    // The table needs a name of its own: the selection below holds a pointer to one of its
    // columns, which would dangle if the table were a temporary.
    const Table t = column_table(c.cells);
    // No row list means the whole column. This differs from an empty row list, which selects
    // nothing.
    const Selection all{&column(t, "d"), std::nullopt};
    EXPECT_EQ(DataProcess::count(all), c.count);
    EXPECT_EQ(shown(DataProcess::aggregate("sum", all)), c.sum);
    EXPECT_EQ(shown(DataProcess::aggregate("max", all)), c.max);
    EXPECT_EQ(shown(DataProcess::aggregate("min", all)), c.min);
    EXPECT_EQ(shown(DataProcess::aggregate("mean", all)), c.mean);
}

// The lambda at the end makes the case names part of the test names, so they must be unique and
// made of letters, digits and underscores. In TextColumnTakesItsNumbers the usable numbers are 30,
// 45.5, 7 and -2: their sum is 80.5 and their mean 80.5 / 4 = 20.125. The count is 7 of 8 cells,
// because just the empty one is missing; "4x5", "inf" and "1e400" are present though they add
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Aggregates,
    ::testing::Values(
        AggregateCase{"IntegerColumn",
                      {"10", "20", "30"},
                      "integer 60",
                      "integer 30",
                      "integer 10",
                      "real 20.0",
                      3},
        AggregateCase{"IntegerMeanNotWhole",
                      {"10", "15"},
                      "integer 25",
                      "integer 15",
                      "integer 10",
                      "real 12.5",
                      2},
        AggregateCase{"NegativeIntegers",
                      {"-4", "3", "-10"},
                      "integer -11",
                      "integer 3",
                      "integer -10",
                      "real -3.6666666666666665",
                      3},
        AggregateCase{"RealWithEmptyCell",
                      {"10.5", ""},
                      "real 10.5",
                      "real 10.5",
                      "real 10.5",
                      "real 10.5",
                      1},
        AggregateCase{"WholeNumbersMadeRealByAGap",
                      {"10", "", "20", "NA"},
                      "real 30.0",
                      "real 20.0",
                      "real 10.0",
                      "real 15.0",
                      2},
        AggregateCase{
            "Reals", {"-1.5", "2", "0.25"}, "real 0.75", "real 2.0", "real -1.5", "real 0.25", 3},
        // A decimal too large for a double reads as infinity: it is present, so counted, but no
        // number the statistics can use.
        AggregateCase{"InfiniteLeftOut",
                      {"1e400", "1.5", "-1e400", "2"},
                      "real 3.5",
                      "real 2.0",
                      "real 1.5",
                      "real 1.75",
                      4},
        // A text column gives the numbers its texts read as, with a real column's results.
        AggregateCase{"TextColumnTakesItsNumbers",
                      {"30", "4x5", "45.5", "", " 7 ", "inf", "1e400", "-2"},
                      "real 80.5",
                      "real 45.5",
                      "real -2.0",
                      "real 20.125",
                      7},
        AggregateCase{
            "TextColumnWithoutNumbers", {"x", "", "-inf"}, "real 0.0", "nan", "nan", "nan", 2},
        AggregateCase{"SumBeyondTheLargestDouble",
                      {"1.7e308", "1.7e308"},
                      "real inf",
                      "real 1.7e+308",
                      "real 1.7e+308",
                      "real inf",
                      2},
        AggregateCase{"AllMissing", {"", "NA", "null"}, "real 0.0", "nan", "nan", "nan", 0}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(AggregateSelections, OverSelectedRowsOnly) {
    const Table ints = column_table({"5", "100", "7", "-3"});
    // Row numbers start at 0, so this picks 5 and 7. The rows left out hold 100 and -3, the
    // column's true maximum and minimum, so reading past the selection would change every result
    // below.
    const Selection some{&column(ints, "d"), std::vector<size_t>{0, 2}};
    EXPECT_EQ(shown(DataProcess::aggregate("sum", some)), "integer 12");
    EXPECT_EQ(shown(DataProcess::aggregate("max", some)), "integer 7");
    EXPECT_EQ(shown(DataProcess::aggregate("min", some)), "integer 5");
    EXPECT_EQ(shown(DataProcess::aggregate("mean", some)), "real 6.0");
    EXPECT_EQ(DataProcess::count(some), 2);

    const Table reals = column_table({"5.5", "", "100", "1"});
    // Row 1 is selected but empty: it must drop out of the divisor as well as the sum, which makes
    // the mean 6.5 / 2 = 3.25 and the count 2.
    const Selection part{&column(reals, "d"), std::vector<size_t>{0, 1, 3}};
    EXPECT_EQ(shown(DataProcess::aggregate("sum", part)), "real 6.5");
    EXPECT_EQ(shown(DataProcess::aggregate("max", part)), "real 5.5");
    EXPECT_EQ(shown(DataProcess::aggregate("mean", part)), "real 3.25");
    EXPECT_EQ(DataProcess::count(part), 2);
}

TEST(AggregateSelections, OverAnEmptySelectionSumIsZeroAndTheRestNan) {
    // Runs once over an integer column and once over a column that its gap makes real. The first
    // list spells out its type so that the element type of the braced range can be deduced.
    for (const auto& cells : {std::vector<std::string>{"30", "45"}, {"30.5", ""}}) {
        const Table t = column_table(cells);
        const Selection none{&column(t, "d"), std::vector<size_t>{}};
        const Value sum = DataProcess::aggregate("sum", none);
        // The kind of an empty sum is left open here: integer 0 and real 0.0 both pass, while a
        // missing value or a text would not.
        EXPECT_TRUE(sum.is_number());
        EXPECT_EQ(sum.as_double(), 0.0);
        EXPECT_EQ(shown(DataProcess::aggregate("max", none)), "nan");
        EXPECT_EQ(shown(DataProcess::aggregate("min", none)), "nan");
        EXPECT_EQ(shown(DataProcess::aggregate("mean", none)), "nan");
        EXPECT_EQ(DataProcess::count(none), 0);
    }
}

TEST(AggregateSelections, OverAColumnWithoutRows) {
    // A header without rows leaves no cell to tell the column's type from, so the sum is compared
    // as a double and not with its kind.
    const Table t = table_of("i,d\n");
    const Selection all{&column(t, "d"), std::nullopt};
    EXPECT_EQ(DataProcess::aggregate("sum", all).as_double(), 0.0);
    EXPECT_EQ(shown(DataProcess::aggregate("max", all)), "nan");
    EXPECT_EQ(shown(DataProcess::aggregate("mean", all)), "nan");
    EXPECT_EQ(DataProcess::count(all), 0);
}

TEST(AggregateSelections, UnknownNameIsRejected) {
    const Table t = table_of("k,d\na,1\n");
    const Selection all{&column(t, "d"), std::nullopt};
    const DurationGroups groups(column(t, "k"), column(t, "d"));
    EXPECT_THROW(DataProcess::aggregate("median", all), InvalidArgument);
    // Names are matched with regard to letter case, so "Sum" is as unknown as "median".
    EXPECT_THROW(DataProcess::aggregate("Sum", all), InvalidArgument);
    EXPECT_THROW(DataProcess::aggregate("", groups), InvalidArgument);
}

TEST(Count, CountsNonMissingCellsOfEveryKind) {
    // The gaps are spread over the columns: row 0 lacks the year, row 1 lacks ip and d, row 2
    // lacks blocks. The zeros in blocks are present values and must be counted, so a count that
    // tested for nonzero would give 0 there.
    const Table t = table_of(
        "year,ip,blocks,d\n"
        ",10.0.0.1,0,1\n"
        "2021,,0,NA\n"
        "2022,10.0.0.2,,2\n");
    EXPECT_EQ(DataProcess::count(Selection{&column(t, "ip"), std::nullopt}), 2);
    EXPECT_EQ(DataProcess::count(Selection{&column(t, "d"), std::nullopt}), 2);
    // Over listed rows, in every column.
    const auto counts = [&](const std::vector<size_t>& rows) {
        std::vector<int64_t> out;
        for (const Column& c : t.columns)
            out.push_back(DataProcess::count(Selection{&c, rows}));
        return out;
    };
    EXPECT_EQ(counts({0, 1, 2}), (std::vector<int64_t>{2, 2, 2, 2}));
    // Without row 2, blocks keeps both of its zeros while the other columns are left with one
    // value.
    EXPECT_EQ(counts({0, 1}), (std::vector<int64_t>{1, 1, 2, 1}));
    EXPECT_EQ(counts({}), (std::vector<int64_t>{0, 0, 0, 0}));
}

// Keys b, a, b, c, (missing), a: c has only missing durations; the row without a key is in no
// group and its duration counts nowhere.
constexpr std::string_view kRealGroups =
    "k,d\n"
    "b,10\n"
    "a,5.5\n"
    "b,20\n"
    "c,\n"
    ",1000\n"
    "a,\n"
    "c,NA\n";

TEST(GroupAggregates, RealDurationsPerGroupInKeyOrder) {
    const Table t = table_of(kRealGroups);
    const DurationGroups g(column(t, "k"), column(t, "d"));
    // Seven rows give three groups: the row without a key makes none. Group c exists although it
    // has no usable duration, so its results below are a zero sum and "nan" for the rest.
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(shown(DataProcess::aggregate("sum", g)),
              (std::vector<std::string>{"real 5.5", "real 30.0", "real 0.0"}));
    EXPECT_EQ(shown(DataProcess::aggregate("max", g)),
              (std::vector<std::string>{"real 5.5", "real 20.0", "nan"}));
    EXPECT_EQ(shown(DataProcess::aggregate("min", g)),
              (std::vector<std::string>{"real 5.5", "real 10.0", "nan"}));
    EXPECT_EQ(shown(DataProcess::aggregate("mean", g)),
              (std::vector<std::string>{"real 5.5", "real 15.0", "nan"}));
    // Durations are rounded one by one before they are added. In b, 10 takes 1 tick and 20 takes
    // 2, giving 3, whereas rounding the group's sum of 30 would give 2. In a, 5.5 takes 1.
    EXPECT_EQ(DataProcess::get_ticks(g, 15), (std::vector<int64_t>{1, 3, 0}));
}

TEST(GroupAggregates, IntegerDurationsKeepTheirType) {
    // The later year comes first in the rows, so the expected lists, with 2021 in front, also show
    // that groups are ordered by key and not by first appearance.
    const Table t = table_of("year,d\n2022,10\n2021,20\n2022,30\n2021,5\n");
    const DurationGroups g(column(t, "year"), column(t, "d"));
    EXPECT_EQ(shown(DataProcess::aggregate("sum", g)),
              (std::vector<std::string>{"integer 25", "integer 40"}));
    EXPECT_EQ(shown(DataProcess::aggregate("max", g)),
              (std::vector<std::string>{"integer 20", "integer 30"}));
    EXPECT_EQ(shown(DataProcess::aggregate("min", g)),
              (std::vector<std::string>{"integer 5", "integer 10"}));
    // The mean is real even where it is whole: (10 + 30) / 2 gives "real 20.0", unlike the sum,
    // maximum and minimum, which stay integers.
    EXPECT_EQ(shown(DataProcess::aggregate("mean", g)),
              (std::vector<std::string>{"real 12.5", "real 20.0"}));
    EXPECT_EQ(DataProcess::get_ticks(g, 15), (std::vector<int64_t>{3, 3}));
    // With a tick of 1 a whole duration takes as many ticks as its own value, so the counts equal
    // the sums above.
    EXPECT_EQ(DataProcess::get_ticks(g, 1), (std::vector<int64_t>{25, 40}));
}

TEST(GroupAggregates, TextDurationsGiveTheirNumbersPerGroup) {
    // b's texts are a number, a word and an infinity; c has no number at all.
    const Table t = table_of("k,d\nb,10\na,5\nb,12abc\nc,x\nb,20.5\na,1e309\nb,\n");
    const DurationGroups g(column(t, "k"), column(t, "d"));
    // Guards the fixture: if the words did not make this a text column, the expectations below
    // would exercise another column type and prove nothing about texts.
    ASSERT_EQ(column(t, "d").type(), ColumnType::text);
    // In a, 1e309 is beyond a double and is left out, so 5 remains. In b, "12abc" is not read as
    // 12; the sum is 10 + 20.5. Group c has no number to add and gets 0.
    EXPECT_EQ(shown(DataProcess::aggregate("sum", g)),
              (std::vector<std::string>{"real 5.0", "real 30.5", "real 0.0"}));
    EXPECT_EQ(shown(DataProcess::aggregate("max", g)),
              (std::vector<std::string>{"real 5.0", "real 20.5", "nan"}));
    EXPECT_EQ(shown(DataProcess::aggregate("mean", g)),
              (std::vector<std::string>{"real 5.0", "real 15.25", "nan"}));
    EXPECT_EQ(DataProcess::get_ticks(g, 15), (std::vector<int64_t>{1, 3, 0}));
}

TEST(GroupAggregates, RealKeysAndNoGroups) {
    // The second row has no year, so its 20 belongs to no group. The years are written as 2022 and
    // 2021.0 and must sort by value, which puts the 30 of 2021 first. The durations have no gap,
    // so their sums stay integers.
    const Table t = table_of("year,d\n2022,10\n,20\n2021.0,30\n");
    const DurationGroups g(column(t, "year"), column(t, "d"));
    EXPECT_EQ(shown(DataProcess::aggregate("sum", g)),
              (std::vector<std::string>{"integer 30", "integer 10"}));

    // Without rows there are no groups, and the answers are empty lists, not lists holding a zero
    // or a "nan".
    const Table empty = table_of("year,d\n");
    const DurationGroups none(column(empty, "year"), column(empty, "d"));
    EXPECT_TRUE(DataProcess::aggregate("sum", none).empty());
    EXPECT_TRUE(DataProcess::aggregate("mean", none).empty());
    EXPECT_TRUE(DataProcess::get_ticks(none, 15).empty());
}

// `unit` is a view and owns nothing; the cases below give it string literals, which last for the
// whole program.
struct UnitCase {
    const char* name;
    std::string_view unit;
    Value duration;
    std::string converted;  // "" when the unit is rejected
};

void PrintTo(const UnitCase& c, std::ostream* os) {
    *os << c.name;
}

class ValueToUnit : public ::testing::TestWithParam<UnitCase> {};

// The order of the two steps shows in the results: 90.5 in minutes is cut to 90 and then divided
// by 60, giving 1.5. Dividing first would give about 1.508.
TEST_P(ValueToUnit, TruncatesThenDivides) {
    const UnitCase& c = GetParam();
    // Captures what the call prints. It is made anew for this test, so the text compared below
    // comes from this one call.
    Printed printed;
    const std::optional<Value> v = DataProcess::value_to_unit(c.unit, c.duration, printed.out);
    if (c.converted.empty()) {
        EXPECT_FALSE(v.has_value());
        EXPECT_EQ(printed.text(), "Wrong unit: " + std::string(c.unit) + "\n");
    } else {
        // Must stop the test when there is no value, since the next line dereferences it. A "nan"
        // duration still arrives here holding a value; an empty optional stands for a rejected
        // unit alone.
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(shown(*v), c.converted);
        EXPECT_EQ(printed.text(), "");
    }
}

// Inside this namespace the name hides the C library's function `nan`, so the cases below get the
// constant.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Seconds come out as integers, minutes and hours as reals even when whole. Truncation goes toward
// zero: -90.5 becomes -90, hence -1.5 minutes, where rounding down would start from -91. Units are
// compared exactly, so a capital in "Second" or a blank after "s" is enough for a rejection.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueToUnit,
    ::testing::Values(
        UnitCase{"SecondsSmall", "s", Value::of_integer(3600), "integer 3600"},
        UnitCase{"SecondsCapital", "S", Value::of_real(3600.0), "integer 3600"},
        UnitCase{"SecondsWord", "second", Value::of_real(150.9), "integer 150"},
        UnitCase{"SecondsNegative", "s", Value::of_real(-90.5), "integer -90"},
        UnitCase{"MinutesSmall", "m", Value::of_integer(3600), "real 60.0"},
        UnitCase{"MinutesCapital", "M", Value::of_real(3600.0), "real 60.0"},
        UnitCase{"MinutesWord", "minute", Value::of_real(90.5), "real 1.5"},
        UnitCase{"MinutesOfTruncatedMean", "m", Value::of_real(150.9), "real 2.5"},
        UnitCase{"MinutesNegative", "m", Value::of_real(-90.5), "real -1.5"},
        UnitCase{"MinutesOfSum", "m", Value::of_integer(165), "real 2.75"},
        UnitCase{"HoursSmall", "h", Value::of_integer(3600), "real 1.0"},
        UnitCase{"HoursCapital", "H", Value::of_real(5400.99), "real 1.5"},
        UnitCase{"HoursWord", "houre", Value::of_integer(3600), "real 1.0"},
        UnitCase{"ZeroSeconds", "s", Value::of_real(0.0), "integer 0"},
        // Truncation gives a whole number, and a whole zero has no sign.
        UnitCase{"NegativeFractionSeconds", "s", Value::of_real(-0.5), "integer 0"},
        UnitCase{"NegativeFractionMinutes", "m", Value::of_real(-0.5), "real 0.0"},
        UnitCase{"NegativeZeroHours", "h", Value::of_real(-0.0), "real 0.0"},
        UnitCase{"ZeroMinutes", "m", Value::of_integer(0), "real 0.0"},
        UnitCase{"NanSeconds", "s", Value::of_real(nan), "nan"},
        UnitCase{"NanMinutes", "minute", Value::of_real(nan), "nan"},
        UnitCase{"NanHours", "H", Value::of_real(nan), "nan"},
        UnitCase{"MissingSeconds", "second", Value::missing(), "nan"},
        UnitCase{"Hour", "hour", Value::of_integer(3600), ""},
        UnitCase{"Hours", "hours", Value::of_integer(3600), ""},
        UnitCase{"SecondCapitalised", "Second", Value::of_integer(3600), ""},
        UnitCase{"Min", "min", Value::of_integer(3600), ""},
        UnitCase{"X", "x", Value::of_integer(3600), ""},
        UnitCase{"Empty", "", Value::of_integer(3600), ""},
        UnitCase{"TrailingBlank", "s ", Value::of_integer(3600), ""},
        // The unit is judged before the duration: a not-a-number does not get in the way.
        UnitCase{"WrongUnitOfNan", "hour", Value::of_real(nan), ""}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(UnitMessage, RejectedUnitIsPrintedWithControlsEscaped) {
    Printed printed;
    // The hex escape ends at the bracket, so the unit holds one control byte after the m. The
    // message must show that byte as the four visible characters \x1b, which keeps a terminal from
    // obeying it.
    EXPECT_FALSE(DataProcess::value_to_unit("m\x1b[2J", Value::of_integer(1), printed.out));
    EXPECT_EQ(printed.text(), "Wrong unit: m\\x1b[2J\n");
}

// `tick` is the length of one tick and `ticks` the expected total over the cells. There is no name
// field, so GoogleTest numbers these cases.
struct TickCase {
    std::vector<std::string> cells;
    int64_t tick;
    int64_t ticks;
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.cells) << " tick " << c.tick;
}

class Ticks : public ::testing::TestWithParam<TickCase> {};

TEST_P(Ticks, RoundEachDurationUpToWholeTicks) {
    const TickCase& c = GetParam();
    const Table t = column_table(c.cells);
    // Brackets make empty cells visible in the failure message: {"30", ""} reads as [30][].
    std::string cells;
    for (const std::string& cell : c.cells)
        cells += "[" + cell + "]";
    EXPECT_EQ(DataProcess::get_ticks(Selection{&column(t, "d"), std::nullopt}, c.tick), c.ticks)
        << cells << " tick " << c.tick;
}

// Cells are rounded one at a time: 30, 45 and 0 with a tick of 20 give 2 + 3 + 0 = 5, though their
// sum of 75 would take 4. The last two cases use the largest int64_t, which a double cannot hold
// exactly and to which nothing can be added before the division without overflow; halved, it
// leaves a remainder of 1 and so ends in 904, not 903.
INSTANTIATE_TEST_SUITE_P(
    Table, Ticks,
    ::testing::Values(TickCase{{"30"}, 15, 2}, TickCase{{"31"}, 15, 3}, TickCase{{"14.9"}, 15, 1},
                      TickCase{{"0.5"}, 15, 0}, TickCase{{"0"}, 15, 0}, TickCase{{"-20"}, 15, 0},
                      TickCase{{"-30"}, 15, -2}, TickCase{{"-31.5"}, 15, -1},
                      TickCase{{"15"}, 15, 1}, TickCase{{"16"}, 15, 2}, TickCase{{"30.0"}, 15, 2},
                      TickCase{{"30.99"}, 15, 2}, TickCase{{"14.9"}, 1, 14},
                      TickCase{{"0.5"}, 1, 0}, TickCase{{"7"}, 1, 7},
                      TickCase{{"30", "45", "0"}, 15, 5}, TickCase{{"30", "45", "0"}, 20, 5},
                      TickCase{{"30", "45", "90"}, 15, 11},
                      // Missing durations are skipped.
                      TickCase{{"30", "", "45", "NA"}, 15, 5}, TickCase{{"", ""}, 15, 0},
                      // So are those that are not finite numbers, whatever the column's type.
                      TickCase{{"1e309", "30", "-1e309"}, 15, 2},
                      TickCase{{"30", "4x5", "45", "1e309", "31.5"}, 15, 8},
                      TickCase{{"x", "inf"}, 1, 0}, TickCase{{}, 15, 0},
                      TickCase{{"9223372036854775807"}, 1, 9223372036854775807},
                      TickCase{{"9223372036854775807"}, 2, 4611686018427387904}));

TEST(TickSelections, OverSelectedRowsOnly) {
    const Table t = column_table({"30", "45", "90", "1"});
    // Rows 1 and 3 hold 45 and 1, which take 3 ticks and 1.
    EXPECT_EQ(DataProcess::get_ticks(Selection{&column(t, "d"), std::vector<size_t>{1, 3}}, 15), 4);
    EXPECT_EQ(DataProcess::get_ticks(Selection{&column(t, "d"), std::vector<size_t>{}}, 15), 0);
}

TEST(TickSelections, TickLengthBelowOneIsRejected) {
    const Table t = column_table({"30", "0"});
    const Selection all{&column(t, "d"), std::nullopt};
    const Table k = table_of("k,d\na,30\n");
    const DurationGroups groups(column(k, "k"), column(k, "d"));
    // The elements are spelled as int64_t so that the braced list has a single type that matches
    // the parameter. Zero is the value that would otherwise divide by zero; both overloads must
    // refuse it and the negative lengths.
    for (const int64_t tick : {int64_t{0}, int64_t{-1}, int64_t{-15}}) {
        EXPECT_THROW(DataProcess::get_ticks(all, tick), InvalidArgument) << tick;
        EXPECT_THROW(DataProcess::get_ticks(groups, tick), InvalidArgument) << tick;
    }
}

}  // namespace
}  // namespace ks

namespace ks {
namespace {

// Large inputs are aggregated in stretches on several threads; the merged answers must equal a
// plain pass over the rows.
TEST(DataProcessStretches, MergedAnswersEqualOnePass) {
    std::string csv = "k,i,r\n";
    const size_t rows = 700'000;  // several stretches
    for (size_t n = 0; n < rows; ++n) {
        // Keys run from 0 to 6, i from -300 to 699, and r in steps of an eighth, which six printed
        // decimals hold exactly, so the table gets the same numbers as computed here. A gap at
        // every 97th row makes r real and, as 97 is no multiple of 7, falls in every group.
        csv += std::to_string(n % 7) + "," + std::to_string(static_cast<int64_t>(n % 1000) - 300) +
               "," +
               (n % 97 == 0 ? std::string() : std::to_string(static_cast<double>(n % 5000) / 8.0)) +
               "\n";
    }
    const Table t = testing_support::table_of(csv);
    const Column& ints = *t.find("i");
    const Column& reals = *t.find("r");
    // The loop below reads the `real` member of the cells directly, which is right just for a real
    // column.
    ASSERT_EQ(reals.type(), ColumnType::real);

    // Starting the maximum at the lowest int64_t lets the first cell replace it, even a negative
    // one.
    int64_t int_sum = 0, int_max = INT64_MIN;
    // Sums in long double, which on platforms where it is wider than double keeps the reference
    // closer to the exact sum.
    long double real_sum = 0;
    int64_t real_count = 0, ticks = 0;
    std::vector<long double> group_sum(7, 0);
    std::vector<int64_t> group_ticks(7, 0);
    for (size_t n = 0; n < rows; ++n) {
        const int64_t i = ints.value_at(n).integer;
        int_sum += i;
        int_max = std::max(int_max, i);
        const Value cell = reals.value_at(n);
        // The integer statistics are taken above this line because the gaps are in r alone;
        // skipping earlier would lose values of i.
        if (cell.kind == Value::Kind::missing) continue;
        const double v = cell.real;
        real_sum += v;
        ++real_count;
        const int64_t whole = static_cast<int64_t>(v);
        // The tick rule worked out independently of the code under test: 46.125 becomes 46, and 46
        // / 15 is 3 with 1 over, so 4 ticks.
        const int64_t tk = whole == 0 ? 0 : whole / 15 + (whole % 15 != 0);
        ticks += tk;
        // The row's key is n % 7 and the groups come in key order, so the same number serves as
        // the index of the group.
        group_sum[n % 7] += v;
        group_ticks[n % 7] += tk;
    }
    const Selection all_ints{&ints, std::nullopt};
    const Selection all_reals{&reals, std::nullopt};
    // Integers are compared exactly. The 700,000 rows hold 700 full cycles of i, each adding up to
    // 199,500, and the maximum is 699.
    EXPECT_EQ(DataProcess::aggregate("sum", all_ints).integer, int_sum);
    EXPECT_EQ(DataProcess::aggregate("max", all_ints).integer, int_max);
    // Merging partial sums adds the numbers in another order than one pass does, which can round
    // differently for reals, so the allowed difference scales with the sum.
    EXPECT_NEAR(DataProcess::aggregate("sum", all_reals).real, static_cast<double>(real_sum),
                1e-9 * static_cast<double>(real_sum));
    EXPECT_NEAR(DataProcess::aggregate("mean", all_reals).real,
                static_cast<double>(real_sum / real_count), 1e-9);
    EXPECT_EQ(DataProcess::get_ticks(all_reals, 15), ticks);

    const DurationGroups groups(*t.find("k"), reals);
    const std::vector<Value> sums = DataProcess::aggregate("sum", groups);
    const std::vector<int64_t> group_tick_counts = DataProcess::get_ticks(groups, 15);
    // Stops the test before the loop indexes the sums if the number of groups is not the seven
    // that the keys give.
    ASSERT_EQ(sums.size(), 7u);
    for (size_t g = 0; g < 7; ++g) {
        EXPECT_NEAR(sums[g].real, static_cast<double>(group_sum[g]),
                    1e-9 * static_cast<double>(group_sum[g]));
        EXPECT_EQ(group_tick_counts[g], group_ticks[g]);
    }
}

}  // namespace
}  // namespace ks
