// Calendar arithmetic on whole hours: day numbers, hour numbers and their text forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks::usage {

/// Whether year-month-day exists in the proleptic Gregorian calendar (2024-02-29 does, 2023-02-29
/// and month 13 do not).
bool valid_date(int64_t year, int64_t month, int64_t day);
/// The number of days in the month (1-12) of the year.
int64_t days_in_month(int64_t year, int64_t month);
/// Days since 1970-01-01 of a valid date.
int64_t day_number(int64_t year, int64_t month, int64_t day);
/// Hours since 1970-01-01 00h.
inline int64_t hour_number(int64_t day_num, int64_t hour) {
    return day_num * 24 + hour;
}

struct CivilDate {
    int64_t year = 1970;
    int64_t month = 1;
    int64_t day = 1;
};
/// The date of a day number.
CivilDate civil_date(int64_t day_num);
/// 0 for Monday up to 6 for Sunday.
int64_t weekday_of(int64_t day_num);

/// `2024-06-13 10` for an hour number.
std::string date_hour_text(int64_t hour_num);
/// `2024-06-13` for a day number.
std::string date_text(int64_t day_num);
/// `2024-06` for year * 12 + month - 1.
std::string month_text(int64_t month_num);

/// The first and last hour of a period written `YYYY`, `YYYY-MM`, `YYYY-MM-DD`, `YYYY-MM-DD HH`
/// or `YYYY-MM-DDTHH`; nothing when the text has another form or names a date that does not exist.
struct HourRange {
    int64_t first = 0;
    int64_t last = 0;
};
std::optional<HourRange> parse_period(std::string_view text);

}  // namespace ks::usage
