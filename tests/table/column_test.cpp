// A column that is not stored: its ends read as a stored column's would, anything else fails
// loudly rather than reading as empty.
#include "table/column.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "error.hpp"

namespace ks {
namespace {

// A real column of 100 rows keeping rows 0-4 and 95-99 (row r holds r + 0.5, row 97 missing),
// with its missing rows and the rows equal to 3.5 marked.
Column unstored_reals(bool with_missing, bool with_equal) {
    std::vector<double> ends;
    for (const size_t r : {0u, 1u, 2u, 3u, 4u, 95u, 96u, 97u, 98u, 99u})
        ends.push_back(r == 97 ? std::nan("") : static_cast<double>(r) + 0.5);
    RowBits missing, equal;
    if (with_missing) {
        missing.resize(100);
        missing.set(97);
    }
    std::optional<HeldValue> option;
    if (with_equal) {
        option = HeldValue::of(Value::of_real(3.5));
        equal.resize(100);
        equal.set(3);
    }
    return Column::of_ends(Column::of_reals("d", std::move(ends)), 100, 5, std::move(missing),
                           std::move(option), std::move(equal));
}

TEST(UnstoredColumn, EndsReadAsStoredCellsWould) {
    const Column c = unstored_reals(false, false);
    EXPECT_EQ(c.type(), ColumnType::real);
    EXPECT_EQ(c.size(), 100u);
    EXPECT_EQ(c.value_at(0).real, 0.5);
    EXPECT_EQ(c.value_at(4).real, 4.5);
    EXPECT_EQ(c.value_at(95).real, 95.5);
    EXPECT_EQ(c.value_at(99).real, 99.5);
    EXPECT_EQ(c.value_at(97).kind, Value::Kind::missing);
    EXPECT_TRUE(c.is_missing(97));
    EXPECT_FALSE(c.is_missing(96));
}

TEST(UnstoredColumn, EveryOtherReadIsAnInternalError) {
    const Column c = unstored_reals(false, false);
    EXPECT_THROW(c.value_at(5), InternalError);
    EXPECT_THROW(c.value_at(94), InternalError);
    EXPECT_THROW(c.value_at(100), InternalError);
    EXPECT_THROW(c.is_missing(50), InternalError);
    EXPECT_THROW(c.visit_numbers([](auto) {}), InternalError);
    EXPECT_THROW(c.visit_codes([](auto) {}), InternalError);
    EXPECT_THROW(c.find("x"), InternalError);
    EXPECT_THROW(c.text_count(), InternalError);
    EXPECT_THROW(c.rows_equal(Value::of_real(3.5)), InternalError);
    try {
        c.visit_numbers([](auto) {});
    } catch (const InternalError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the column \"d\" was not kept by the load, yet a query reads its cells");
    }
}

TEST(UnstoredColumn, KeptMissingCellsAndEqualRowsAnswerForEveryRow) {
    const Column c = unstored_reals(true, true);
    EXPECT_TRUE(c.is_missing(97));
    EXPECT_FALSE(c.is_missing(50));
    const RowBits* equal = c.rows_equal(Value::of_real(3.5));
    ASSERT_NE(equal, nullptr);
    EXPECT_TRUE(equal->test(3));
    EXPECT_FALSE(equal->test(50));
    // Only the value it was loaded for.
    EXPECT_THROW(c.rows_equal(Value::of_real(4.5)), InternalError);
    EXPECT_THROW(c.rows_equal(Value::of_integer(3)), InternalError);
}

TEST(UnstoredColumn, AShortColumnKeepsEveryRow) {
    NarrowInts ends;
    for (int64_t v : {7, 8, 9})
        ends.push_back(v);
    const Column c =
        Column::of_ends(Column::of_integers("n", std::move(ends)), 3, 3, {}, std::nullopt, {});
    EXPECT_EQ(c.value_at(2).integer, 9);
    EXPECT_FALSE(c.is_missing(1));  // an integer column has no missing cell
    EXPECT_THROW(c.value_at(3), InternalError);
}

TEST(StoredColumn, HasNoMarkedRows) {
    std::vector<double> values = {1.0, 2.0};
    const Column c = Column::of_reals("d", std::move(values));
    EXPECT_EQ(c.rows_equal(Value::of_real(1.0)), nullptr);
}

}  // namespace
}  // namespace ks
