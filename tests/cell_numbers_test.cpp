// Reading a column's cells as numbers, and the warnings about the cells that are not.
#include "cell_numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "table/table_of.hpp"

namespace ks {
namespace {

using testing_support::table_of;

// Runs the number reading and both warning builders on small tables that `table_of` makes from CSV
// text. The first test checks the value read for each distinct text of a column; the second goes
// through a list of cases, comparing the count of cells that are not numbers and the exact wording
// of each warning. The expected texts are literal, so a change of wording has to be made here too.
TEST(TextNumbers, EachTextReadsAsTheLoaderWouldTypeIt) {
    const Table t =
        table_of("d\n 7 \n007\n-2.5e1\n1e400\n4x5\ninf\n+nan\n0x10\n9223372036854775807\n");
    const Column& d = t.columns[0];
    // The results are indexed by text code, which only a text column has; cells such as `4x5` make
    // it one. The assertions stop the test before an index could run past the end.
    ASSERT_EQ(d.type(), ColumnType::text);
    const std::vector<double> numbers = text_numbers(d);
    ASSERT_EQ(numbers.size(), 9u);
    EXPECT_EQ(numbers[0], 7.0);
    EXPECT_EQ(numbers[1], 7.0);
    EXPECT_EQ(numbers[2], -25.0);
    // Codes 3 to 7 are `1e400`, too large for a double, then `4x5`, `inf`, `+nan` and `0x10`: none
    // reads as a number, so each gives NaN.
    for (size_t code = 3; code < 8; ++code)
        EXPECT_TRUE(std::isnan(numbers[code])) << d.text(code);
    // As an integer read into a real column: rounded to the nearest double.
    EXPECT_EQ(numbers[8], 9223372036854775807.0);
    // A column of reals has no texts to read, so the result is empty.
    EXPECT_TRUE(text_numbers(table_of("d\n1.5\n").columns[0]).empty());
}

// One column and what is expected of it; `nullopt` means that no warning is given.
struct WarningCase {
    const char* name;
    std::string csv;
    int64_t count;
    std::optional<std::string> left_out;
    std::optional<std::string> read_as_text;
};

TEST(NonNumberWarnings, CountTheCellsAndShowTheFirst) {
    const std::vector<WarningCase> cases = {
        {"integers", "d\n1\n2\n", 0, std::nullopt, std::nullopt},
        {"reals and missing cells", "d\n1.5\n\nNA\n", 0, std::nullopt, std::nullopt},
        {"one text", "d\n30\n4x5\n", 1,
         "Warning: 1 d value is not a number and was left out (first at line 3: \"4x5\")",
         "Warning: 1 d value is not a number, so the column is text and no row equals 0 (first "
         "at line 3: \"4x5\")"},
        {"texts counted per row, missing cells not", "d\n\" \"\n12abc\nNA\n12abc\n-nan\n1e400\n5\n",
         4, "Warning: 4 d values are not numbers and were left out (first at line 2: \" \")",
         "Warning: 4 d values are not numbers, so the column is text and no row equals 0 (first "
         "at line 2: \" \")"},
        // A real column is compared as numbers: only its statistics leave the infinities out.
        {"infinities in a real column", "d\n1.5\n1e309\n-1e309\n", 2,
         "Warning: 2 d values are not numbers and were left out (first at line 3: \"1e309\")",
         std::nullopt},
        {"control characters escaped in the name and the value",
         "\"d\x1b]0;\"\n1\n\"a\x1b[2J\tb\"\n", 1,
         "Warning: 1 d\\x1b]0; value is not a number and was left out (first at line 3: "
         "\"a\\x1b[2J\\tb\")",
         "Warning: 1 d\\x1b]0; value is not a number, so the column is text and no row equals 0 "
         "(first at line 3: \"a\\x1b[2J\\tb\")"},
    };
    for (const WarningCase& c : cases) {
        const Table t = table_of(c.csv);
        const Column& d = t.columns[0];
        EXPECT_EQ(count_non_numbers(d), c.count) << c.name;
        EXPECT_EQ(left_out_warning(d), c.left_out) << c.name;
        // The second argument is the consequence for the caller, set into the middle of the
        // warning; the case name tells which entry failed.
        EXPECT_EQ(read_as_text_warning(d, "no row equals 0"), c.read_as_text) << c.name;
    }
}

}  // namespace
}  // namespace ks
