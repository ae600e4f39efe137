// Tests of row selection by equality and of the duration groups, over small CSV tables.
#include "table/selection.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "load/load_table.hpp"
#include "print/text_form.hpp"
#include "table/table_of.hpp"

namespace ks {
namespace {

using testing_support::table_of;

// Loads small CSV texts into tables and checks which rows select_rows keeps, which group
// DurationGroups gives each row, and which rows a Selection visits. Most of the checks share
// kTable, whose columns cover the integer, real and text types and include missing cells. Columns
// are fetched by name through this helper, which throws on an unknown name so that a mistyped
// fixture fails with a clear message instead of a null pointer. The conditions, groups and
// selections are built from columns of a table, which each test keeps alive until its end.
const Column& column(const Table& t, std::string_view name) {
    const Column* c = t.find(name);
    if (c == nullptr) throw std::logic_error("fixture lacks column " + std::string(name));
    return *c;
}

std::vector<std::string> key_texts(const DurationGroups& g) {
    std::vector<std::string> out;
    for (const Value& k : g.keys())
        out.push_back(text_form(k));
    return out;
}

/// Group of each row, -1 for rows in no group.
std::vector<int> group_of_rows(const DurationGroups& g, size_t rows) {
    std::vector<int> out(rows, -1);
    size_t last = 0;
    // Needed because `last` starts at 0, so a first report of row 0 would otherwise fail the test
    // for a greater row.
    bool first = true;
    g.for_each_row([&](size_t r, size_t group) {
        EXPECT_TRUE(first || r > last) << "rows must come in order, once each";
        first = false;
        last = r;
        out[r] = static_cast<int>(group);
    });
    return out;
}

// year is integer, month real (one empty cell), client text with one missing cell.
constexpr std::string_view kTable =
    "year,month,client,audio_duration\n"
    "2021,7,acme,10\n"
    "2021,,beta,20\n"
    "2022,7,acme,30\n"
    "2021,7.0,,40\n"
    "2021,8,2021,50\n";

// Conditions that must all hold, with the numbers of the rows they keep in ascending order.
struct SelectCase {
    const char* name;
    std::vector<std::pair<std::string_view, Value>> conditions;
    std::vector<size_t> rows;
};

// Shows a failing case by its name instead of by its contents.
void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectRows : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectRows, KeepsRowsWhoseCellsEqualEveryValue) {
    const Table t = table_of(kTable);
    // The cases rely on these three types, for example to compare a real value with an integer
    // column, so a change in how the text is read stops the test here.
    ASSERT_EQ(column(t, "year").type(), ColumnType::integer);
    ASSERT_EQ(column(t, "month").type(), ColumnType::real);
    ASSERT_EQ(column(t, "client").type(), ColumnType::text);
    std::vector<Condition> conditions;
    for (const auto& [name, value] : GetParam().conditions)
        conditions.push_back({&column(t, name), value});
    EXPECT_EQ(select_rows(t.rows, conditions), GetParam().rows);
}

// Numbers compare by value across the two number types: the real 2022.0 finds the integer 2022,
// and 2021.5 finds nothing. Text and numbers never match, even where they look alike, as the
// client "2021" does. A missing value matches no row, not even one whose own cell is missing, and
// so empties a selection whatever the other conditions are.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectRows,
    ::testing::Values(
        SelectCase{"NoCondition", {}, {0, 1, 2, 3, 4}},
        SelectCase{"IntegerColumn", {{"year", Value::of_integer(2021)}}, {0, 1, 3, 4}},
        SelectCase{"IntegerColumnRealValue", {{"year", Value::of_real(2022.0)}}, {2}},
        SelectCase{"IntegerColumnNotWhole", {{"year", Value::of_real(2021.5)}}, {}},
        SelectCase{"RealColumnIntegerValue", {{"month", Value::of_integer(7)}}, {0, 2, 3}},
        SelectCase{"RealColumnMissingCellNeverEqual", {{"month", Value::missing()}}, {}},
        SelectCase{"TextColumn", {{"client", Value::of_text("acme")}}, {0, 2}},
        SelectCase{"TextColumnUnknownText", {{"client", Value::of_text("gamma")}}, {}},
        SelectCase{"TextColumnEmptyText", {{"client", Value::of_text("")}}, {}},
        SelectCase{"TextCellNeverEqualsNumber", {{"client", Value::of_integer(2021)}}, {}},
        SelectCase{"NumberCellNeverEqualsText", {{"year", Value::of_text("2021")}}, {}},
        SelectCase{"MissingValueSelectsNothing", {{"year", Value::missing()}}, {}},
        SelectCase{"AllConditionsHold",
                   {{"client", Value::of_text("acme")},
                    {"year", Value::of_integer(2021)},
                    {"month", Value::of_integer(7)}},
                   {0}},
        SelectCase{"ConditionsInAnyOrder",
                   {{"month", Value::of_integer(7)}, {"year", Value::of_integer(2021)}},
                   {0, 3}},
        SelectCase{"OneConditionFails",
                   {{"client", Value::of_text("acme")}, {"year", Value::missing()}},
                   {}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// With no rows, a list of conditions and an empty list must both give nothing, although an empty
// list otherwise keeps every row.
TEST(SelectRowsEmpty, OnATableWithoutRowsSelectsNothing) {
    const Table t = table_of("year,client\n");
    EXPECT_TRUE(select_rows(t.rows, {{&column(t, "year"), Value::of_integer(2021)}}).empty());
    EXPECT_TRUE(select_rows(t.rows, {}).empty());
}

TEST(DurationGroups, IntegerKeysAscendEachOnce) {
    const Table t = table_of("year,audio_duration\n2022,1\n2021,2\n2022,3\n");
    const DurationGroups g(column(t, "year"), column(t, "audio_duration"));
    EXPECT_EQ(key_texts(g), (std::vector<std::string>{"2021", "2022"}));
    EXPECT_EQ(g.size(), 2u);
    // Compares addresses: the groups refer to the column they were given and do not hold a copy.
    EXPECT_EQ(&g.durations(), &column(t, "audio_duration"));
    EXPECT_EQ(group_of_rows(g, t.rows), (std::vector<int>{1, 0, 1}));
}

TEST(DurationGroups, TextKeysAscendAndMissingKeysJoinNoGroup) {
    const Table t = table_of(kTable);
    const DurationGroups g(column(t, "client"), column(t, "audio_duration"));
    EXPECT_EQ(key_texts(g), (std::vector<std::string>{"2021", "acme", "beta"}));
    // Groups are numbered in key order, so 2021 is 0, acme 1 and beta 2; row 3 has no client and
    // keeps -1.
    EXPECT_EQ(group_of_rows(g, t.rows), (std::vector<int>{1, 2, 1, -1, 0}));
    std::vector<int> middle(t.rows, -1);
    // The end is excluded, so only rows 1 and 2 are visited, with the same group numbers as over
    // the whole table.
    g.for_each_row(1, 3, [&](size_t r, size_t group) { middle[r] = static_cast<int>(group); });
    EXPECT_EQ(middle, (std::vector<int>{-1, 2, 1, -1, -1}));
}

TEST(Selection, CoversAllRowsOrTheListedOnes) {
    const Table t = table_of(kTable);
    // No list of rows means every row of the column, so the size comes from the column.
    const Selection all{&column(t, "audio_duration"), std::nullopt};
    EXPECT_EQ(all.size(), 5u);
    std::vector<size_t> seen;
    all.for_each_row([&](size_t r) { seen.push_back(r); });
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3, 4}));

    // With a list, the size is the length of the list and only its rows are visited, in the order
    // listed.
    const Selection some{&column(t, "audio_duration"), std::vector<size_t>{1, 4}};
    EXPECT_EQ(some.size(), 2u);
    seen.clear();
    some.for_each_row([&](size_t r) { seen.push_back(r); });
    EXPECT_EQ(seen, (std::vector<size_t>{1, 4}));
}

}  // namespace
}  // namespace ks
