// Tests of the table echo: reference examples loaded from CSV, and hand-built tables.
#include "print/echo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "load/load_table.hpp"
#include "print/echo_cells.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The values go through NarrowInts one at a time, as integer columns and text codes are both held
// in that type.
Column int_column(std::string name, const std::vector<int64_t>& values) {
    NarrowInts ints;
    for (const int64_t v : values)
        ints.push_back(v);
    return Column::of_integers(std::move(name), std::move(ints));
}

Column real_column(std::string name, std::vector<double> values) {
    return Column::of_reals(std::move(name), std::move(values));
}

// An absent value becomes the missing code and never enters the dictionary, so it stays distinct
// from an empty text, which is interned like any other.
Column text_column(std::string name, const std::vector<std::optional<std::string>>& values) {
    TextDictionary dictionary;
    NarrowInts codes;
    for (const auto& v : values)
        codes.push_back(v ? static_cast<int64_t>(dictionary.intern(*v)) : Column::missing_code);
    return Column::of_texts(std::move(name), std::move(codes), std::move(dictionary));
}

// Gathers columns in argument order. Temporaries are moved in by the fold, where a braced
// initializer list would copy each one.
template <class... C>
std::vector<Column> columns_of(C&&... c) {
    std::vector<Column> v;
    (v.push_back(std::forward<C>(c)), ...);
    return v;
}

// The columns must all have the same length, since only the first is asked for the row count.
// Without label columns the echo numbers the rows from 0.
Table make_table(std::vector<Column> columns, std::vector<Column> labels = {}) {
    Table t;
    // Read before the columns are moved away on the next line; the check for emptiness keeps
    // front() from being called on an empty vector.
    t.rows = columns.empty() ? 0 : columns.front().size();
    t.columns = std::move(columns);
    t.labels = std::move(labels);
    return t;
}

using test::read_file;

// The reference examples: every NN-name.csv echoes to NN-name.out, whose final line feed is the
// one the caller's print adds.
class EchoExample : public ::testing::TestWithParam<std::string> {};

// Each example is parsed twice, once with the columns stored and once without, and both tables
// must echo to the same text.
TEST_P(EchoExample, MatchesReferenceOutput) {
    const fs::path dir = fs::path(KS_TEST_DATA_DIR) / "print" / "echo-examples";
    const std::string csv = read_file(dir / (GetParam() + ".csv"));
    std::string expected = read_file(dir / (GetParam() + ".out"));
    // Both checks must stop the test on failure: back() and pop_back() are undefined on an empty
    // string, and dropping a last character other than a line feed would hide a damaged reference
    // file.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.back(), '\n');
    expected.pop_back();

    std::vector<std::string> warnings;
    const Table table = parse_table(csv, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(echo_table(table), expected);
    // Columns that are not stored keep what the echo shows.
    const Table ends = parse_table(csv, warnings, 1 << 20, "<text>", 1, KeptColumns());
    EXPECT_EQ(echo_table(ends), expected) << "with no column stored";
}

// Runs while the tests are being registered, before any of them starts. Only the .csv files are
// listed, so an .out file without its .csv is not tested; a .csv without its .out gives a test
// that fails.
std::vector<std::string> example_names() {
    std::vector<std::string> names;
    const fs::path dir = fs::path(KS_TEST_DATA_DIR) / "print" / "echo-examples";
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".csv") names.push_back(entry.path().stem().string());
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same from one
    // machine to the next.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest allows only letters, digits and underscores in these names, so 03-wide would become
// 03_wide. The names must also be unique: two files that differ only in a dash and an underscore
// would clash.
INSTANTIATE_TEST_SUITE_P(Examples, EchoExample, ::testing::ValuesIn(example_names()),
                         [](const auto& case_info) {
                             std::string name = case_info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

// The cell expected for values[i] is expected[i]. The values of a case form one column, because
// the format of a cell depends on its neighbours.
struct RealCase {
    std::vector<double> values;
    std::vector<std::string> expected;
};

// Numbers without a minus sign carry a leading blank in its place, while NaN carries none. The
// value that needs the most decimals sets them for the column: 0.125 needs three, so 2.5 becomes
// 2.500.
TEST(EchoRealCells, DecimalsAndExponentAreDecidedPerColumn) {
    // Two things lead to exponents. A nonzero value too small for six decimals does, as 1e-7
    // shows, and it takes 0.5 along with it. So does a long text when a value is above one
    // million: with its blank, 999999999.5 takes 12 characters and stays plain, while 9999999999.5
    // takes 13 and switches.
    const std::vector<RealCase> cases = {
        {{30, 45.5}, {" 30.0", " 45.5"}},
        {{0.125, 2.5}, {" 0.125", " 2.500"}},
        {{0.3333333333, 1}, {" 0.333333", " 1.000000"}},
        {{0, 0}, {" 0.0", " 0.0"}},
        {{-0.0, 1}, {"-0.0", " 1.0"}},
        {{-2.25, nan}, {"-2.25", "NaN"}},
        {{nan, nan}, {"NaN", "NaN"}},
        // Rounding to six decimals comes before trimming.
        {{1.9999999, 0.5}, {" 2.0", " 0.5"}},
        {{0.000001, 2}, {" 0.000001", " 2.000000"}},
        {{1e-7, 0.5, nan}, {" 1.000000e-07", " 5.000000e-01", "NaN"}},
        {{-1e-300}, {"-1.000000e-300"}},
        {{1e20, 1}, {" 1.000000e+20", " 1.000000e+00"}},
        {{1234567.25, 2, -1.5}, {" 1234567.25", " 2.00", "-1.50"}},
        {{12345678.125, 3}, {" 1.234568e+07", " 3.000000e+00"}},
        {{999999999.5}, {" 999999999.5"}},
        {{9999999999.5}, {" 1.000000e+10"}},
        // Long texts alone do not switch: nothing is above one million.
        {{-999999.123456}, {"-999999.123456"}},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        EXPECT_EQ(detail::real_cells(c.values), c.expected);
    }
}

// The byte counts would differ: in UTF-8 the two Japanese characters take six bytes and the emoji
// four, yet they count as two and one.
TEST(EchoCells, LengthsCountCodePoints) {
    EXPECT_EQ(detail::code_points(""), 0u);
    EXPECT_EQ(detail::code_points("acme"), 4u);
    EXPECT_EQ(detail::code_points("東京"), 2u);
    EXPECT_EQ(detail::code_points("emoji 😀"), 7u);
}

// The limit is 50 characters, and a cut text is again exactly 50 long: 47 kept and three dots.
// Lengths 49, 50 and 51 test both sides of it.
TEST(EchoCells, TextsLongerThanFiftyAreCutToFortySevenAndDots) {
    const std::string x49(49, 'x');
    std::string s = x49;
    detail::cut_long_text(s);
    EXPECT_EQ(s, x49);
    s = std::string(50, 'x');
    detail::cut_long_text(s);
    EXPECT_EQ(s, std::string(50, 'x'));
    s = std::string(51, 'x');
    detail::cut_long_text(s);
    EXPECT_EQ(s, std::string(47, 'x') + "...");

    // The cut falls between characters, never inside one.
    std::string wide;
    // Each é takes two bytes in UTF-8, so this is 102 bytes but 51 characters. A cut after 47
    // bytes would fall inside the 24th é and leave a broken sequence.
    for (int i = 0; i < 51; ++i)
        wide += "é";
    detail::cut_long_text(wide);
    std::string expected;
    for (int i = 0; i < 47; ++i)
        expected += "é";
    EXPECT_EQ(wide, expected + "...");
}

TEST(EchoTable, AlignsNumbersAndTextsWithTheirNames) {
    // Widths are counted after escaping and in code points. The tab becomes a backslash and a t,
    // which makes that cell four characters long, and 東京 is padded as two even though terminals
    // usually draw it wider.
    const Table t = make_table(
        columns_of(int_column("n", {7, -12}), text_column("client", {"ab", std::nullopt}),
                   real_column("d", {-0.0, 2.5}), text_column("x", {"a\tb", "東京"})));
    EXPECT_EQ(echo_table(t),
              "    n client    d     x\n"
              "0   7     ab -0.0  a\\tb\n"
              "1 -12    NaN  2.5    東京");
}

TEST(EchoTable, NamesAreEscapedAndNeverCut) {
    // Sixty characters exceed the limit of 50 that applies to cells, yet the name must appear
    // whole, and the one-digit cell below it is padded to the full width of the name.
    const std::string long_name(60, 'n');
    const Table t = make_table(columns_of(text_column("a\nb", {"v"}), int_column(long_name, {1})));
    EXPECT_EQ(echo_table(t), "  a\\nb  " + long_name + "\n0    v" + std::string(61, ' ') + "1");
}

TEST(EchoTable, CutsLongCellsButKeepsTheirColumnAligned) {
    // The leading blank of a text cell counts towards the limit. The 60 x become 61 characters
    // with it, so the cut keeps the blank, 46 x and the dots, again 50 in all.
    const std::string text50 = std::string(49, 'y');  // with its blank: 50, shown whole
    const Table t = make_table(columns_of(text_column("t", {std::string(60, 'x'), text50})));
    EXPECT_EQ(echo_table(t),
              std::string(51, ' ') + "t\n0 " + " " + std::string(46, 'x') + "...\n1  " + text50);
}

TEST(EchoTable, WithoutRowsListsTheColumnNames) {
    // Names are escaped in this form too, so a tab in a name cannot break up the line.
    const Table t = make_table(columns_of(int_column("year", {}), text_column("cl\tient", {})));
    EXPECT_EQ(echo_table(t), "Empty DataFrame\nColumns: [year, cl\\tient]\nIndex: []");
}

// A table of 100000 rows whose hidden rows would change decimals, exponent form and widths if
// they were looked at.
TEST(EchoTable, LongTableShowsFirstAndLastFiveRowsOnly) {
    constexpr size_t n = 100000;
    std::vector<int64_t> ids;
    std::vector<double> durations;
    std::vector<std::optional<std::string>> names;
    // Each outlier lies in a hidden row: 0.1234567 in row 7 would force six decimals, 1e-9 in row
    // 50000 would force exponents, and the 80 z in row 60 would widen the last column. The rows
    // shown are 0 to 4 and 99995 to 99999.
    for (size_t i = 0; i < n; ++i) {
        ids.push_back(static_cast<int64_t>(i % 10));
        durations.push_back(i == n / 2 ? 1e-9 : (i == 7 ? 0.1234567 : 1.5));
        names.push_back(i == 60 ? std::string(80, 'z') : "ab");
    }
    const Table t = make_table(columns_of(int_column("id", ids), real_column("duration", durations),
                                          text_column("nm", names)));
    // The dots follow the width of their column: three under the row labels and duration, two
    // under the narrow id and nm.
    EXPECT_EQ(echo_table(t),
              "       id  duration  nm\n"
              "0       0       1.5  ab\n"
              "1       1       1.5  ab\n"
              "2       2       1.5  ab\n"
              "3       3       1.5  ab\n"
              "4       4       1.5  ab\n"
              "...    ..       ...  ..\n"
              "99995   5       1.5  ab\n"
              "99996   6       1.5  ab\n"
              "99997   7       1.5  ab\n"
              "99998   8       1.5  ab\n"
              "99999   9       1.5  ab\n"
              "\n"
              "[100000 rows x 3 columns]");
}

TEST(EchoTable, SixtyRowsAreShownWhole) {
    // Sixty is the largest row count tested here that is shown whole; the next test has 61 rows
    // and is shortened.
    std::vector<int64_t> v(60, 1);
    const std::string echo = echo_table(make_table(columns_of(int_column("v", v))));
    // The header and 60 rows make 61 lines, and the last one has no line feed, which leaves 60. A
    // size line at the end would add to the count.
    EXPECT_EQ(std::count(echo.begin(), echo.end(), '\n'), 60);
    EXPECT_EQ(echo.find("..."), std::string::npos);
    EXPECT_EQ(echo.substr(echo.rfind('\n') + 1), "59  1");
}

TEST(EchoTable, DotsRowWidensANarrowLabelColumn) {
    // The labels are one character wide and the dots two, so each label is padded to two and the
    // value column widens as well.
    std::vector<std::optional<std::string>> labels(61, "a");
    std::vector<int64_t> v(61, 1);
    const std::string echo =
        echo_table(make_table(columns_of(int_column("v", v)), columns_of(text_column("", labels))));
    // The blank line separates the rows from the size line, so cutting there compares the rows
    // alone.
    EXPECT_EQ(echo.substr(0, echo.find("\n\n")),
              "    v\na   1\na   1\na   1\na   1\na   1\n.. ..\na   1\na   1\na   1\na   1\na   1");
}

// A single label column is aligned to the left. The blank that stands for a missing minus sign
// goes when all the numbers have it, but stays with -5 and 7, where it keeps the digits in line.
// NaN has no such blank and does not stop the others from losing theirs.
TEST(EchoLabels, OneLabelColumnIsTypedAndLosesItsSharedBlank) {
    struct Case {
        Column label;
        std::string expected;
    };
    std::vector<Case> cases;
    cases.push_back({int_column("", {2021, 7}), "      v\n2021  1\n7     2"});
    cases.push_back({int_column("", {-5, 7}), "    v\n-5  1\n 7  2"});
    cases.push_back({real_column("", {2021, nan}), "        v\n2021.0  1\nNaN     2"});
    cases.push_back({real_column("", {0.5, 1e-8}),
                     "              v\n5.000000e-01  1\n"
                     "1.000000e-08  2"});
    cases.push_back({text_column("", {"e\tu", std::nullopt}), "      v\ne\\tu  1\nNaN   2"});
    cases.push_back({text_column("", {std::string(55, 'L'), "s"}),
                     std::string(52, ' ') + "v\n" + std::string(47, 'L') + "...  1\ns" +
                         std::string(49, ' ') + "  2"});
    // The loop takes each case by non-const reference because its label is moved into the table. A
    // case can therefore be used only once; its expected text stays intact.
    for (Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<Column> labels;
        labels.push_back(std::move(c.label));
        EXPECT_EQ(echo_table(make_table(columns_of(int_column("v", {1, 2})), std::move(labels))),
                  c.expected);
    }
}

TEST(EchoLabels, SeveralLabelColumnsLeaveOutRepeatsFromTheLeft) {
    std::vector<Column> labels;
    labels.push_back(text_column("", {"eu", "eu", "eu", "us", "us", "us"}));
    // The last two values are NaN, which is not equal to itself, yet the second counts as a repeat
    // and is left blank in row 5.
    labels.push_back(real_column("", {1, 1, 2, 2, nan, nan}));
    labels.push_back(text_column("", {"r1", "r1", "r1", "r1", "r2", "r2"}));
    const Table t = make_table(columns_of(int_column("v", {1, 2, 3, 4, 5, 6})), std::move(labels));
    // The middle column repeats under "us" in row 3 but the left one changes, so it is shown;
    // the last column always is.
    EXPECT_EQ(echo_table(t),
              "           v\n"
              "eu 1.0 r1  1\n"
              "       r1  2\n"
              "   2.0 r1  3\n"
              "us 2.0 r1  4\n"
              "   NaN r2  5\n"
              "       r2  6");
}

TEST(EchoLabels, RepeatsAreComparedAcrossTheRowOfDots) {
    std::vector<Column> labels;
    // Row 65, the first after the dots, is compared with row 4, the last one shown before them.
    // Both hold eu, so the label is not written again below the dots.
    labels.push_back(text_column("", std::vector<std::optional<std::string>>(70, "eu")));
    std::vector<int64_t> second;
    for (int64_t i = 0; i < 70; ++i)
        second.push_back(i);
    labels.push_back(int_column("", second));
    const Table t =
        make_table(columns_of(int_column("v", std::vector<int64_t>(70, 1))), std::move(labels));
    const std::string echo = echo_table(t);
    EXPECT_EQ(echo.substr(0, echo.find("\n\n")),
              "       v\neu 0   1\n   1   1\n   2   1\n   3   1\n   4   1\n.. .. ..\n"
              "   65  1\n   66  1\n   67  1\n   68  1\n   69  1");
}

// Twenty columns of width 14 or 15: the cut keeps two on each side.
Table wide_table(bool numbers_first) {
    std::vector<Column> columns;
    for (int i = 0; i < 20; ++i) {
        // The comparison swaps the halves: with numbers_first, columns 0 to 9 are numbers and the
        // rest texts; without it, the other way round. Column 3 with numbers_first false gives
        // true == false, so it is a text.
        const bool number = (i < 10) == numbers_first;
        // The padding zero makes all the names 13 characters long, so the columns differ in width
        // only by the blank that goes with their type.
        const std::string suffix = std::string(i < 10 ? "0" : "") + std::to_string(i);
        columns.push_back(number ? int_column("int_column_" + suffix, {1})
                                 : text_column("txt_column_" + suffix, {"v"}));
    }
    return make_table(std::move(columns));
}

TEST(EchoWide, KeepsOuterColumnsAndTakesNameBlanksFromTheirPlaces) {
    // The text columns shown in the third and fourth places stand where the whole table has
    // number columns, so their names get a blank.
    EXPECT_EQ(echo_table(wide_table(true)),
              "   int_column_00  int_column_01  ...  txt_column_18  txt_column_19\n"
              "0              1              1  ...              v              v\n"
              "\n"
              "[1 rows x 20 columns]");
    // And number columns shown where the table has text columns lose theirs.
    EXPECT_EQ(echo_table(wide_table(false)),
              "  txt_column_00 txt_column_01  ... int_column_18 int_column_19\n"
              "0             v             v  ...             1             1\n"
              "\n"
              "[1 rows x 20 columns]");
}

TEST(EchoWide, NoCutWhenTheRemainingColumnsAllFit) {
    // 103 characters wide, but the count left after removing one entry keeps both columns.
    const Table t = make_table(columns_of(text_column("a", {std::string(49, 'a')}),
                                          text_column("b", {std::string(49, 'b')})));
    EXPECT_EQ(echo_table(t), std::string(51, ' ') + "a" + std::string(50, ' ') + "b\n0  " +
                                 std::string(49, 'a') + "  " + std::string(49, 'b'));
}

TEST(EchoWide, CutStartsAtEightyCharacters) {
    // Label 1, then six columns of 1 + 12: a line of 79; one name longer makes it 80.
    for (const bool longer : {false, true}) {
        std::vector<Column> columns;
        for (int i = 0; i < 6; ++i) {
            const bool wide = longer && i == 5;
            columns.push_back(
                int_column((wide ? "column_name" : "column_nam") + std::to_string(i), {1}));
        }
        // The row count is far below its limit, so any dots found in the echo come from the cut in
        // width.
        const std::string echo = echo_table(make_table(std::move(columns)));
        EXPECT_EQ(echo.find("...") != std::string::npos, longer);
        // The first line feed gives the length of the header. After the cut that is 1 for the
        // label, 13 + 13 for the left columns, 5 for the dots and 13 + 14 for the right ones: 59.
        EXPECT_EQ(echo.find('\n'), longer ? 59u : 79u);
        if (longer) {
            EXPECT_EQ(echo,
                      "   column_nam0  column_nam1  ...  column_nam4  column_name5\n"
                      "0            1            1  ...            1             1\n"
                      "\n"
                      "[1 rows x 6 columns]");
        }
    }
}

}  // namespace
}  // namespace ks
