// How the text table writes each kind of measure.
#include "usage/write_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "usage/date_hour.hpp"

namespace ks::usage {
namespace {

// Compares cell_text with expected texts, where the cell's kind decides between whole number,
// decimal number and date with hour, and the measure sets the decimals: three for audio, mean and
// p99, one for the percentages.
TEST(UsageWriteText, CellTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Decimals are rounded, not cut: 2.0006 gives "2.001" and 99.96 gives "100.0". A default cell
    // and a NaN both give "-", while a tiny 0.0004 still prints as "0.000".
    const struct {
        Measure measure;
        Cell cell;
        std::string_view text;
    } cases[] = {
        {Measure::connections, {Cell::Kind::count, 1234567, 0}, "1234567"},
        {Measure::ticks, {Cell::Kind::count, 0, 0}, "0"},
        {Measure::audio, {Cell::Kind::number, 0, 2.0006}, "2.001"},
        {Measure::audio, {Cell::Kind::number, 0, 0.0004}, "0.000"},
        {Measure::mean, {Cell::Kind::number, 0, 1e9}, "1000000000.000"},
        {Measure::p99, {Cell::Kind::number, 0, -1.25}, "-1.250"},
        {Measure::failed_pct, {Cell::Kind::number, 0, 100.0 / 3}, "33.3"},
        {Measure::audio_pct, {Cell::Kind::number, 0, 99.96}, "100.0"},
        {Measure::first,
         {Cell::Kind::date_hour, hour_number(day_number(2024, 6, 13), 9), 0},
         "2024-06-13 09"},
        {Measure::min, {}, "-"},
        {Measure::max, {Cell::Kind::number, 0, nan}, "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell_text(c.measure, c.cell), c.text) << c.text;
}

}  // namespace
}  // namespace ks::usage
