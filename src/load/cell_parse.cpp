// Missing-value texts and number syntax of data file fields.
#include "load/cell_parse.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace ks::detail {

namespace {

// The empty text is missing too; it is tested first.
constexpr std::array<std::string_view, 17> missing_texts = {
    "NA",   "N/A",      "n/a", "NULL",   "null",    "NaN",     "-NaN",     "nan", "-nan",
    "#N/A", "#N/A N/A", "#NA", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN", "<NA>"};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

}  // namespace

bool is_missing_spelling(std::string_view field) {
    for (const std::string_view m : missing_texts)
        if (field == m) return true;
    return false;
}

std::optional<double> parse_real_general(std::string_view field) {
    field = trim_blanks(field);
    if (field.empty()) return std::nullopt;
    bool negative = false;
    if (field.front() == '+' || field.front() == '-') {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    // Only decimal notation: no second sign, no "inf", "nan" or hexadecimal forms.
    if (field.empty() || !(field.front() == '.' || (field.front() >= '0' && field.front() <= '9')))
        return std::nullopt;
    double v = 0;
    const auto r =
        std::from_chars(field.data(), field.data() + field.size(), v, std::chars_format::general);
    if (r.ptr != field.data() + field.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: infinity for huge values, zero for tiny ones, as strtod
        // gives. The decimal exponent of the leading digit tells which.
        const size_t e = field.find_first_of("eE");
        const std::string_view mantissa = field.substr(0, e);
        long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view digits = field.substr(e + 1);
            const bool exp_negative = !digits.empty() && digits.front() == '-';
            if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
                digits.remove_prefix(1);
            if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec !=
                std::errc())
                exponent = 1L << 30;  // more digits than a long holds
            // Far beyond any double either way; kept small so that adding the lead cannot wrap.
            exponent = std::min(exponent, 1L << 30);
            if (exp_negative) exponent = -exponent;
        }
        const size_t point = std::min(mantissa.find('.'), mantissa.size());
        const size_t first = mantissa.find_first_of("123456789");
        const long lead = first == std::string_view::npos ? -(1L << 30)
                          : first < point                 ? static_cast<long>(point - first)
                                                          : -static_cast<long>(first - point - 1);
        const bool huge = lead + exponent > 0;
        v = huge ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

}  // namespace ks::detail
