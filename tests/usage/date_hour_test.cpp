// Calendar arithmetic of `usage` against <chrono>, and the text forms of dates and hours.
#include "usage/date_hour.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "usage/result.hpp"

namespace ks::usage {
namespace {

// Every day from 1600 to 2400 (leap centuries and ordinary ones) against the standard calendar.
TEST(UsageDateHour, EveryDayAgreesWithTheStandardCalendar) {
    using namespace std::chrono;
    for (int y = 1600; y <= 2400; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            // Goes one past the longest month, so valid_date must also refuse the days after each
            // month's end, such as 2023-02-29 to 2023-02-32.
            for (unsigned d = 1; d <= 32; ++d) {
                const year_month_day ymd{year{y}, month{m}, day{d}};
                // A fatal assertion, since one error in the arithmetic could otherwise be reported
                // for hundreds of thousands of days.
                ASSERT_EQ(valid_date(y, m, d), ymd.ok()) << y << "-" << m << "-" << d;
                if (!ymd.ok()) continue;
                // sys_days counts from 1970-01-01, so day_number must have the same origin and be
                // negative before it.
                const int64_t n = sys_days(ymd).time_since_epoch().count();
                ASSERT_EQ(day_number(y, m, d), n);
                const CivilDate back = civil_date(n);
                ASSERT_EQ(back.year, y);
                ASSERT_EQ(back.month, static_cast<int64_t>(m));
                ASSERT_EQ(back.day, static_cast<int64_t>(d));
                // iso_encoding gives 1 for Monday to 7 for Sunday; weekday_of starts at 0 for
                // Monday.
                ASSERT_EQ(weekday_of(n),
                          static_cast<int64_t>(weekday(sys_days(ymd)).iso_encoding()) - 1);
            }
        }
    }
}

// A month's number is the year times 12 plus the month counted from 0: 2024 * 12 + 5 is June 2024.
// The 1969 rows check the forms where day numbers fall below zero.
TEST(UsageDateHour, TextForms) {
    const struct {
        Key key;
        int64_t number;
        std::string_view text;
    } cases[] = {
        {Key::year, 2024, "2024"},
        {Key::month, 2024 * 12 + 5, "2024-06"},
        {Key::month, 999 * 12 + 11, "0999-12"},
        {Key::day, day_number(2024, 2, 29), "2024-02-29"},
        {Key::day, day_number(1969, 12, 31), "1969-12-31"},
        {Key::hour, hour_number(day_number(2024, 6, 13), 10), "2024-06-13 10"},
        {Key::hour, hour_number(day_number(1969, 12, 31), 23), "1969-12-31 23"},
        {Key::hour, hour_number(day_number(1, 1, 1), 0), "0001-01-01 00"},
        {Key::hour_of_day, 7, "7"},
        {Key::weekday, 0, "Mon"},
        {Key::weekday, 6, "Sun"},
        {Key::status, 0, "ok"},
        {Key::status, 1, "failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_text(c.key, KeyValue{c.number, {}}), c.text);
    // The name comes from the text of the KeyValue, not its number, and keeps its comma unquoted.
    EXPECT_EQ(key_text(Key::client, KeyValue{3, "Zé, Sàrl"}), "Zé, Sàrl");
}

}  // namespace
}  // namespace ks::usage
