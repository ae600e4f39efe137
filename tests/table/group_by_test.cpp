// Tests of grouping rows by a key column in both orders, and of counting rows per value.
#include "table/group_by.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "print/text_form.hpp"
#include "table/table_of.hpp"

namespace ks {
namespace {

using testing_support::table_of;
using Texts = std::vector<std::string>;

/// A table whose column "k" holds `cells` (empty texts are empty cells) beside a row number, so
/// that an empty cell does not make a blank line.
Table key_table(const Texts& cells) {
    std::string csv = "i,k\n";
    // Cells are pasted in without quoting, so a case must not use a comma, a quote or a line break
    // in one.
    for (size_t i = 0; i < cells.size(); ++i)
        csv += std::to_string(i) + "," + cells[i] + "\n";
    return table_of(csv);
}

// Comparing written forms keeps the type of a key visible: the integer 2022 reads "2022" and the
// real one "2022.0".
Texts key_texts(const Groups& g) {
    Texts out;
    for (const Value& k : g.keys())
        out.push_back(text_form(k));
    return out;
}

/// The key of each row's group from `begin` up to `end`, "" for rows in no group.
Texts row_keys(const Groups& g, size_t begin, size_t end) {
    // Slots are counted from `begin`, so row r is at r - begin, and a row that is never reported
    // keeps its empty text.
    Texts out(end - begin);
    // The lowest row that may still come. Gaps are allowed, because rows in no group are passed
    // over, but a repeat or a step back fails.
    size_t next = begin;
    g.for_each_row(begin, end, [&](size_t r, size_t group) {
        EXPECT_TRUE(r >= next && r < end) << "rows must come in order, once each: " << r;
        next = r + 1;
        EXPECT_LT(group, g.size());
        // The check above records a failure without stopping, so the index is tested again before
        // it is used on the keys.
        if (group < g.size()) out[r - begin] = text_form(g.keys()[group]);
    });
    return out;
}

// One column of cells with what both group orders must make of it. The rows are given as key texts
// instead of group numbers, so one list serves both orders although the numbers differ between
// them.
struct GroupCase {
    const char* name;
    Texts cells;
    // The type the load must give the column. It depends on the cells: whole numbers alone make an
    // integer column, while an empty cell among them makes it real.
    ColumnType type;
    Texts ascending;              // keys in key order
    Texts first_appearance;       // keys in order of first appearance
    Texts rows;                   // each row's key, "" where it is in no group
    std::vector<int64_t> counts;  // rows per key, in order of first appearance
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failures then show the case's name instead of its contents.
void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.name;
}

class GroupBy : public ::testing::TestWithParam<GroupCase> {};

// Each case groups the same column twice, once per order, and then reads the ascending groups
// again in two stretches.
TEST_P(GroupBy, KeysInEitherOrderAndEveryRowInItsKeysGroup) {
    const GroupCase& c = GetParam();
    const Table t = key_table(c.cells);
    const Column& keys = *t.find("k");
    // Stops the case if the cells were read as another type, since the expected keys hold for this
    // type only.
    ASSERT_EQ(keys.type(), c.type);

    const Groups ascending(keys, GroupOrder::ascending);
    EXPECT_EQ(key_texts(ascending), c.ascending);
    EXPECT_EQ(row_keys(ascending, 0, t.rows), c.rows);

    const Groups first(keys, GroupOrder::first_appearance);
    EXPECT_EQ(key_texts(first), c.first_appearance);
    EXPECT_EQ(row_keys(first, 0, t.rows), c.rows);
    // Counts are compared for this order alone, because the expected ones are listed by first
    // appearance.
    EXPECT_EQ(first.counts(), c.counts);

    // Stretches of rows see the same groups as the whole.
    const size_t middle = t.rows / 2;
    // The end is excluded, so five rows split into rows 0 and 1 and rows 2 to 4 with none lost or
    // read twice. A table without rows gives two empty stretches.
    Texts halves = row_keys(ascending, 0, middle);
    const Texts rest = row_keys(ascending, middle, t.rows);
    halves.insert(halves.end(), rest.begin(), rest.end());
    EXPECT_EQ(halves, c.rows);
}

// The far apart integers include both ends of int64_t, whose difference does not fit in an
// int64_t. In the case of the zeroes "-0.0" comes first, yet the key reads "0.0" and holds all
// three zero rows. The function at the end names each test after its case, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GroupBy,
    ::testing::Values(
        GroupCase{"CloseIntegers",
                  {"2022", "2021", "2022", "2023", "2021"},
                  ColumnType::integer,
                  {"2021", "2022", "2023"},
                  {"2022", "2021", "2023"},
                  {"2022", "2021", "2022", "2023", "2021"},
                  {2, 2, 1}},
        GroupCase{"FarApartIntegers",
                  {"10000000000", "-5", "9223372036854775807", "-9223372036854775808", "-5"},
                  ColumnType::integer,
                  {"-9223372036854775808", "-5", "10000000000", "9223372036854775807"},
                  {"10000000000", "-5", "9223372036854775807", "-9223372036854775808"},
                  {"10000000000", "-5", "9223372036854775807", "-9223372036854775808", "-5"},
                  {1, 2, 1, 1}},
        // A key repeated from the row before, then another, then the first again.
        GroupCase{"FarApartIntegersRepeated",
                  {"5000000000", "5000000000", "-1", "5000000000", "-1", "-1"},
                  ColumnType::integer,
                  {"-1", "5000000000"},
                  {"5000000000", "-1"},
                  {"5000000000", "5000000000", "-1", "5000000000", "-1", "-1"},
                  {3, 3}},
        // Either side of the widest span looked up by offset.
        GroupCase{"WidestCloseSpan",
                  {"4194303", "0", "4194303"},
                  ColumnType::integer,
                  {"0", "4194303"},
                  {"4194303", "0"},
                  {"4194303", "0", "4194303"},
                  {2, 1}},
        GroupCase{"NarrowestFarSpan",
                  {"4194304", "0", "4194304"},
                  ColumnType::integer,
                  {"0", "4194304"},
                  {"4194304", "0"},
                  {"4194304", "0", "4194304"},
                  {2, 1}},
        // Capitals before small letters, bytes above ASCII after them; empty and "NA" missing.
        GroupCase{"TextsByCharacterCodes",
                  {"beta", "Alpha", "", "\xc3\xa9t\xc3\xa9", "alpha", "Zed", "NA", "beta"},
                  ColumnType::text,
                  {"Alpha", "Zed", "alpha", "beta", "\xc3\xa9t\xc3\xa9"},
                  {"beta", "Alpha", "\xc3\xa9t\xc3\xa9", "alpha", "Zed"},
                  {"beta", "Alpha", "", "\xc3\xa9t\xc3\xa9", "alpha", "Zed", "", "beta"},
                  {2, 1, 1, 1, 1}},
        GroupCase{"RealsKeepTheirPointAndSkipMissing",
                  {"2022", "", "2021", "2022.0", "NaN"},
                  ColumnType::real,
                  {"2021.0", "2022.0"},
                  {"2022.0", "2021.0"},
                  {"2022.0", "", "2021.0", "2022.0", ""},
                  {2, 1}},
        GroupCase{"NegativeAndPositiveZeroAreOneKey",
                  {"-0.0", "1.5", "0.0", "-0.0", "-2.5"},
                  ColumnType::real,
                  {"-2.5", "0.0", "1.5"},
                  {"0.0", "1.5", "-2.5"},
                  {"0.0", "1.5", "0.0", "0.0", "-2.5"},
                  {3, 1, 1}},
        GroupCase{"AllMissing", {"NA", "", "null"}, ColumnType::real, {}, {}, {"", "", ""}, {}},
        GroupCase{"NoRows", {}, ColumnType::text, {}, {}, {}, {}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The missing client stands in the very first row, so the first group must start from row 1. "N/A"
// counts as missing just as an empty cell does, which leaves one group with one row.
TEST(GroupBy, MissingTextsOfATextColumnAreInNoGroup) {
    const Table t = table_of("client,n\n,1\nacme,2\nN/A,3\n");
    const Groups g(*t.find("client"), GroupOrder::ascending);
    EXPECT_EQ(key_texts(g), (Texts{"acme"}));
    EXPECT_EQ(row_keys(g, 0, t.rows), (Texts{"", "acme", ""}));
    EXPECT_EQ(g.counts(), (std::vector<int64_t>{1}));
}

// The expected pairs are in the order of the result, so a case checks the ranking as well as the
// numbers.
struct CountCase {
    const char* name;
    Texts cells;
    std::vector<std::pair<std::string, int64_t>> counts;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class CountValues : public ::testing::TestWithParam<CountCase> {};

// Missing cells get no entry. In the case "Texts" a comes 3 times and b twice; d and c come once
// each, and d is listed first because it appears first, although c sorts before it.
TEST_P(CountValues, MostFrequentFirstTiesInOrderOfFirstAppearance) {
    const Table t = key_table(GetParam().cells);
    std::vector<std::pair<std::string, int64_t>> counts;
    for (const ValueCount& v : count_values(*t.find("k")))
        counts.emplace_back(text_form(v.value), v.count);
    EXPECT_EQ(counts, GetParam().counts);
}

// In the case of the reals "-0.0", "0.0" and "0" are one value with a count of 3, which puts it
// ahead of 1.5 with 2.
INSTANTIATE_TEST_SUITE_P(
    Table, CountValues,
    ::testing::Values(
        CountCase{"Texts",
                  {"d", "b", "a", "", "a", "b", "c", "a"},
                  {{"a", 3}, {"b", 2}, {"d", 1}, {"c", 1}}},
        CountCase{"TiesKeepFirstAppearance",
                  {"b", "a", "c", "a", "b", "d"},
                  {{"b", 2}, {"a", 2}, {"c", 1}, {"d", 1}}},
        CountCase{
            "CloseIntegers", {"7", "3", "7", "3", "9", "9", "9"}, {{"9", 3}, {"7", 2}, {"3", 2}}},
        CountCase{"FarApartIntegers",
                  {"-9223372036854775808", "7", "7", "9223372036854775807"},
                  {{"7", 2}, {"-9223372036854775808", 1}, {"9223372036854775807", 1}}},
        CountCase{"RealsWithZeroesAndMissing",
                  {"1.5", "-0.0", "", "0.0", "NaN", "1.5", "0"},
                  {{"0.0", 3}, {"1.5", 2}}},
        CountCase{"NoRows", {}, {}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ks
