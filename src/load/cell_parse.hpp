// Reading one field of the data file as a missing value, an integer or a real.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ks::detail {

bool is_missing_spelling(std::string_view field);

/// The field texts that stand for a missing value, in every column.
inline bool is_missing_text(std::string_view field) {
    if (field.empty()) return true;
    if (field.size() > 8) return false;
    switch (field.front()) {
        case 'N':
        case 'n':
        case '-':
        case '#':
        case '1':
        case '<':
            return is_missing_spelling(field);
        default:
            return false;
    }
}

/// A whole number: optional sign, decimal digits, blanks around allowed; false when the text
/// is not one or lies outside the 64-bit range.
inline bool read_integer(std::string_view field, int64_t& out) {
    const char* p = field.data();
    const char* end = p + field.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    if (p == end) return false;
    const bool negative = *p == '-';
    if (*p == '+' || negative) ++p;
    if (p == end) return false;
    while (end - p > 1 && *p == '0')
        ++p;
    if (end - p > 19) return false;
    uint64_t magnitude = 0;
    for (; p < end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9) return false;
        magnitude = magnitude * 10 + digit;
    }
    // 19 digits can exceed the range but cannot wrap 64 bits.
    if (negative) {
        if (magnitude > uint64_t{1} << 63) return false;
        out = static_cast<int64_t>(0 - magnitude);
        return true;
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(magnitude);
    return true;
}

/// Any decimal number (whole, with a point or an exponent), blanks around allowed, correctly
/// rounded; nothing when the text is not a finite decimal number.
std::optional<double> parse_real_general(std::string_view field);

/// The same reading as parse_real_general: true with the value in `out`, or false with `out`
/// untouched. Plain decimals of up to 15 significant digits and at most 22 decimals take a short
/// path: their digits as a whole number and the power of ten are both exact doubles, so one
/// correctly rounded division gives the correctly rounded value.
inline bool read_real(std::string_view field, double& out) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = field.data();
    const char* const end = p + field.size();
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    uint64_t mantissa = 0;
    int digits = 0, decimals = -1;
    for (; p < end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit <= 9) {
            mantissa = mantissa * 10 + digit;
            ++digits;
            if (decimals >= 0) ++decimals;
        } else if (*p == '.' && decimals < 0) {
            decimals = 0;
        } else {
            break;
        }
    }
    if (p != end || digits == 0 || digits > 15 || decimals > 22) {
        const std::optional<double> r = parse_real_general(field);
        if (r) out = *r;
        return r.has_value();
    }
    const double v = static_cast<double>(mantissa) / powers[decimals < 0 ? 0 : decimals];
    out = negative ? -v : v;
    return true;
}

}  // namespace ks::detail
