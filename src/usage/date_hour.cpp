// Calendar arithmetic on whole hours.
#include "usage/date_hour.hpp"

#include <array>
#include <charconv>

namespace ks::usage {

namespace {

/// Two digits with a leading zero.
void append_two(std::string& out, int64_t n) {
    // Holds for 0 to 99 only; a larger or negative n would give characters that are not digits.
    out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
}

/// A year as four digits (or more, or signed, beyond the usual range).
void append_year(std::string& out, int64_t year) {
    // std::to_chars writes no leading zeros, so years below 1000 are filled from the right over
    // zeros: 33 gives 0033.
    if (year >= 0 && year < 1000) {
        std::array<char, 4> digits{'0', '0', '0', '0'};
        for (size_t i = 4; i-- > 0; year /= 10)
            digits[i] = static_cast<char>('0' + year % 10);
        out.append(digits.data(), digits.size());
        return;
    }
    // A 64-bit number takes at most 20 characters with its sign, so the conversion can't run out
    // of room.
    std::array<char, 24> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), year).ptr;
    out.append(buffer.data(), end);
}

/// Reads exactly `width` decimal digits at `pos`.
std::optional<int64_t> digits_at(std::string_view text, size_t pos, size_t width) {
    // A text that is too short gives nothing, which lets parse_period ask for digits before it
    // knows the length.
    if (pos + width > text.size()) return std::nullopt;
    int64_t value = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

int64_t days_in_month(int64_t year, int64_t month) {
    static constexpr std::array<int64_t, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month indexes the table, so it must be 1 to 12; valid_date tests that before it calls
    // here.
    return month == 2 && leap ? 29 : days[static_cast<size_t>(month - 1)];
}

bool valid_date(int64_t year, int64_t month, int64_t day) {
    // Years beyond four digits are no server's clock; bounding them keeps hour numbers small.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    return day <= days_in_month(year, month);
}

// Days from civil: March-based years make the leap day the last of its year.
int64_t day_number(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // falls in era -1 as its year 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // Months count from March as 0, and the fraction gives the days before each: 0 for March, 31
    // for April, 61 for May.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the era is 4 and doe 135080, which gives 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

CivilDate civil_date(int64_t day_num) {
    day_num += 719468;
    const int64_t era = (day_num >= 0 ? day_num : day_num - 146096) / 146097;
    const int64_t doe = day_num - era * 146097;
    // Leap days are taken out before dividing by 365. On an era's last day, 146096, the sum is
    // 145999 and the year 399; without the last term it would be 146000 and give year 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of day_number: day 305 gives 9 (December), day 306 gives 10
    // (January).
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int64_t weekday_of(int64_t day_num) {
    // 1970-01-01 was a Thursday (3 counting from Monday as 0).
    const int64_t w = (day_num + 3) % 7;
    // The remainder keeps the sign of a day before 1970: day -4 gives -1, which becomes 6, a
    // Sunday.
    return w < 0 ? w + 7 : w;
}

std::string date_text(int64_t day_num) {
    const CivilDate d = civil_date(day_num);
    std::string out;
    append_year(out, d.year);
    out += '-';
    append_two(out, d.month);
    out += '-';
    append_two(out, d.day);
    return out;
}

std::string date_hour_text(int64_t hour_num) {
    // Rounds down for hours before 1970, so that the hour left over stays 0 to 23: hour -1 is day
    // -1, 23h.
    const int64_t day = hour_num >= 0 ? hour_num / 24 : -((-hour_num + 23) / 24);
    std::string out = date_text(day) + ' ';
    append_two(out, hour_num - day * 24);
    return out;
}

std::string month_text(int64_t month_num) {
    // Rounds down as date_hour_text does: month -1 is year -1, month 12.
    const int64_t year = month_num >= 0 ? month_num / 12 : -((-month_num + 11) / 12);
    std::string out;
    append_year(out, year);
    out += '-';
    append_two(out, month_num - year * 12 + 1);
    return out;
}

std::optional<HourRange> parse_period(std::string_view text) {
    const std::optional<int64_t> year = digits_at(text, 0, 4);
    if (!year) return std::nullopt;
    if (text.size() == 4) {
        if (!valid_date(*year, 1, 1)) return std::nullopt;
        return HourRange{hour_number(day_number(*year, 1, 1), 0),
                         hour_number(day_number(*year, 12, 31), 23)};
    }
    // The four digits were read and the size is not 4, so this character exists; the later
    // separators rely on the same reasoning.
    if (text[4] != '-') return std::nullopt;
    const std::optional<int64_t> month = digits_at(text, 5, 2);
    if (!month || !valid_date(*year, *month, 1)) return std::nullopt;
    if (text.size() == 7) {
        const int64_t last = days_in_month(*year, *month);
        return HourRange{hour_number(day_number(*year, *month, 1), 0),
                         hour_number(day_number(*year, *month, last), 23)};
    }
    if (text[7] != '-') return std::nullopt;
    const std::optional<int64_t> day = digits_at(text, 8, 2);
    if (!day || !valid_date(*year, *month, *day)) return std::nullopt;
    const int64_t day_num = day_number(*year, *month, *day);
    if (text.size() == 10) return HourRange{hour_number(day_num, 0), hour_number(day_num, 23)};
    if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
    const std::optional<int64_t> hour = digits_at(text, 11, 2);
    // The size test comes last and refuses anything after the hour, such as minutes.
    if (!hour || *hour > 23 || text.size() != 13) return std::nullopt;
    return HourRange{hour_number(day_num, *hour), hour_number(day_num, *hour)};
}

}  // namespace ks::usage
