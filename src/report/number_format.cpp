// Numbers for people.
#include "report/number_format.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace ks::report {

namespace {

// Numbers become plain digits through std::to_chars, and commas are then put into the whole part.
// Both public functions hand group_digits a text with at most a leading minus before the digits;
// fixed splits its decimals off first, so that no comma falls among them.
std::string group_digits(std::string_view digits) {
    std::string out;
    const size_t sign = !digits.empty() && digits[0] == '-' ? 1 : 0;
    out.append(digits.substr(0, sign));
    const std::string_view whole = digits.substr(sign);
    for (size_t i = 0; i < whole.size(); ++i) {
        // A comma goes where a multiple of three digits remains: 1234567 gets one at i = 1 (six
        // left) and one at i = 4 (three left).
        if (i > 0 && (whole.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(whole[i]);
    }
    return out;
}

}  // namespace

std::string grouped(int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return group_digits(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    // The largest double has 309 digits before the point; a sign, the point and six decimals bring
    // it to 317 characters.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
    // -0.00 reads as a loss where there is none.
    if (text.find_first_not_of("-0.") == std::string_view::npos && !text.empty() && text[0] == '-')
        text.remove_prefix(1);
    // With 0 decimals there is no point: npos makes substr take the whole text, and nothing is
    // appended after it.
    const size_t point = text.find('.');
    std::string out = group_digits(text.substr(0, point));
    if (point != std::string_view::npos) out.append(text.substr(point));
    return out;
}

}  // namespace ks::report
