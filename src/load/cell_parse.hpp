// Reading one field of the data file as a missing value, an integer or a real.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

/// What a field of the data file holds.
enum class CellType : uint8_t { integer, real, missing, text };

constexpr uint64_t byte_ones = 0x0101010101010101ull;

/// The number that eight digit values (0 to 9, one per byte, the lowest byte the most
/// significant digit) spell.
inline uint64_t value_of_eight_digits(uint64_t digits) {
    digits = (digits * 10 + (digits >> 8)) & 0x00ff00ff00ff00ffull;
    digits = (digits * 100 + (digits >> 16)) & 0x0000ffff0000ffffull;
    return (digits * 10000 + (digits >> 32)) & 0xffffffffull;
}

/// The number that the lowest `n` (1 to 8) digit values of `digits` spell; the other bytes are
/// ignored.
inline uint64_t value_of_leading_digits(uint64_t digits, size_t n) {
    // Moved to the top of the word, the bytes shifted in are leading zeros.
    return value_of_eight_digits(digits << (8 * (8 - n)));
}

/// A field of 1 to 8 bytes, read as one word: the digit values (0 to 9) of its digits, and a bit
/// set in each byte of the field that is not a digit.
struct ShortField {
    uint64_t values;
    uint64_t others;
};

inline ShortField read_short_field(const char* data, size_t n) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    // Digits become the values 0 to 9; every other byte has its top bit set below.
    const uint64_t values = word ^ (0x30 * byte_ones);
    const uint64_t high = 0x80 * byte_ones;
    const uint64_t in_field = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    return {values, (((values & ~high) + 0x76 * byte_ones) | values) & high & in_field};
}

/// Whether the only byte of a short field that is not a digit is one point, as in 12.5, .5 or 5.
inline bool is_short_decimal(const char* data, size_t n, uint64_t others) {
    return (others & (others - 1)) == 0 && n >= 2 &&
           data[static_cast<size_t>(std::countr_zero(others)) / 8] == '.';
}

/// read_cell for the fields that are not short numbers.
inline CellType read_cell_the_long_way(std::string_view field, int64_t& integer, double& real) {
    if (read_integer(field, integer)) return CellType::integer;
    if (is_missing_text(field)) return CellType::missing;
    if (read_real(field, real)) return CellType::real;
    return CellType::text;
}

/// Types a field as a column does: a whole number, a missing value, any other decimal number, a
/// text, in that order of precedence (see read_integer, is_missing_text and read_real). `field`
/// must be readable for 8 bytes from its start whatever its length: fields of a block are, for
/// the block is padded. Fields of up to 8 bytes made of digits and at most one point, the bulk
/// of a data file, are read a word at a time; the others go the long way, with the same result.
inline CellType read_cell(std::string_view field, int64_t& integer, double& real) {
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
    const size_t n = field.size();
    if (n - 1 < 8) {
        const ShortField f = read_short_field(field.data(), n);
        if (f.others == 0) {
            integer = static_cast<int64_t>(value_of_leading_digits(f.values, n));
            return CellType::integer;
        }
        if (is_short_decimal(field.data(), n, f.others)) {
            const size_t at = static_cast<size_t>(std::countr_zero(f.others)) / 8;
            // The digits after the point move down over it.
            const uint64_t below = (uint64_t{1} << (8 * at)) - 1;
            const uint64_t joined = (f.values & below) | ((f.values >> 8) & ~below);
            const double mantissa = static_cast<double>(value_of_leading_digits(joined, n - 1));
            real = mantissa / powers[n - 1 - at];
            return CellType::real;
        }
    } else if (n == 0) {
        return CellType::missing;
    }
    return read_cell_the_long_way(field, integer, real);
}

/// The type read_cell gives `field`, without its value: for a column whose cells are only typed.
/// The same padding is needed.
inline CellType cell_type(std::string_view field) {
    const size_t n = field.size();
    if (n - 1 < 8) {
        const uint64_t others = read_short_field(field.data(), n).others;
        if (others == 0) return CellType::integer;
        if (is_short_decimal(field.data(), n, others)) return CellType::real;
    } else if (n == 0) {
        return CellType::missing;
    }
    int64_t integer;
    double real;
    return read_cell_the_long_way(field, integer, real);
}

}  // namespace ks::detail
