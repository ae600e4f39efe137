// Text forms of integers, reals and cell values.
#include "print/text_form.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "io/escape_text.hpp"

namespace ks {

// Gives each value a text that depends on that value alone, with no padding. Integers and texts
// are written directly; a real first gets its shortest round-trip digits in exponent form, and
// then only the decimal point is moved, so no second rounding can occur.
std::string text_form_integer(int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string text_form_real(double v) {
    // Handled first because the texts of these values have no 'e' for the search below to find.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The shortest digits that read back to v, placed by the decimal exponent: plain notation
    // from 1e-4 up to 1e16, exponent notation outside.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e_at = sci.find('e');
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so the '+' of "1.5e+03" is stepped over.
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(),
                    exponent);
    if (exponent < -4 || exponent >= 16) return std::string(sci);

    const bool negative = sci.front() == '-';
    std::string digits;
    for (const char c : sci.substr(negative, e_at - negative))
        if (c != '.') digits.push_back(c);
    std::string out = negative ? "-" : "";
    if (exponent < 0) {
        out += "0.";
        // For 0.00125 the exponent is -3, so two zeros go before the digits 125.
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const size_t int_digits = static_cast<size_t>(exponent) + 1;
        // 1500 has digits 15 and four integer places, giving "1500.0"; 12.5 has digits 125 and two
        // places, giving "12.5".
        if (digits.size() <= int_digits) {
            out += digits;
            out.append(int_digits - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, int_digits);
            out += '.';
            out += digits.substr(int_digits);
        }
    }
    return out;
}

std::string text_form(const Value& v) {
    switch (v.kind) {
        case Value::Kind::integer:
            return text_form_integer(v.integer);
        case Value::Kind::real:
            return text_form_real(v.real);
        case Value::Kind::text:
            return escape_text(v.text);
        default:
            return "nan";
    }
}

}  // namespace ks
