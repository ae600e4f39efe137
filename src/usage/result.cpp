// Text forms of the keys of a `usage` answer.
#include "usage/result.hpp"

#include <array>

#include "usage/date_hour.hpp"

namespace ks::usage {

// Turns the number a row was grouped by back into text, choosing the form by key; client and
// address texts pass through unchanged.
std::string key_text(Key key, const KeyValue& value) {
    static constexpr std::array<std::string_view, 7> weekdays{"Mon", "Tue", "Wed", "Thu",
                                                              "Fri", "Sat", "Sun"};
    switch (key) {
        case Key::client:
        case Key::ip:
            return value.text;
        case Key::year:
        case Key::hour_of_day:
            return std::to_string(value.number);
        case Key::month:
            // June 2024 arrives as 2024 * 12 + 5 = 24293.
            return month_text(value.number);
        case Key::day:
            return date_text(value.number);
        case Key::hour:
            return date_hour_text(value.number);
        case Key::weekday:
            // Needs a number of 0 or more: -1 % 7 stays -1 and would index far outside the array.
            return std::string(weekdays[static_cast<size_t>(value.number % 7)]);
        case Key::status:
            return value.number == 0 ? "ok" : "failed";
    }
    return {};
}

}  // namespace ks::usage
