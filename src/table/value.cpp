// Text forms of values and the equality used by row selections.
#include "table/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace ks {

double Value::as_double() const {
    switch (kind) {
        case Kind::integer: return static_cast<double>(integer);
        case Kind::real: return real;
        default: return std::nan("");
    }
}

std::string text_form_integer(int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string text_form_real(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The shortest digits that read back to v, placed by the decimal exponent: plain notation
    // from 1e-4 up to 1e16, exponent notation outside.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e_at = sci.find('e');
    int exponent = 0;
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
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const size_t int_digits = static_cast<size_t>(exponent) + 1;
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

std::string escape_text(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Nearly every text has no control character: those are copied whole, and the rest from
    // the first byte that may start one.
    const auto may_start_control = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7f || c == 0xc2;
    };
    const auto plain = static_cast<size_t>(
        std::find_if(text.begin(), text.end(), may_start_control) - text.begin());
    std::string out(text.substr(0, plain));
    if (plain == text.size()) return out;
    out.reserve(text.size() + 8);
    for (size_t i = plain; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned code = 0x100;  // not a control character
        size_t extra = 0;
        if (c < 0x20 || c == 0x7f) {
            code = c;
        } else if (c == 0xc2 && i + 1 < text.size()) {
            // U+0080..U+009F, the C1 controls, are encoded as C2 80..C2 9F.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                code = next;
                extra = 1;
            }
        }
        if (code == 0x100) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        i += extra;
        switch (code) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\x";
                out.push_back(hex[code >> 4]);
                out.push_back(hex[code & 0xf]);
        }
    }
    return out;
}

std::string text_form(const Value& v) {
    switch (v.kind) {
        case Value::Kind::integer: return text_form_integer(v.integer);
        case Value::Kind::real: return text_form_real(v.real);
        case Value::Kind::text: return escape_text(v.text);
        default: return "nan";
    }
}

namespace {

bool real_equals_integer(double r, int64_t i) {
    // Exact comparison: 2^63 is the first double above every int64.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
    if (r != std::trunc(r)) return false;
    return static_cast<int64_t>(r) == i;
}

}  // namespace

bool values_equal(const Value& cell, const Value& option) {
    using K = Value::Kind;
    if (cell.kind == K::missing || option.kind == K::missing) return false;
    if (cell.kind == K::text || option.kind == K::text)
        return cell.kind == option.kind && cell.text == option.text;
    if (cell.kind == K::integer && option.kind == K::integer) return cell.integer == option.integer;
    if (cell.kind == K::real && option.kind == K::real) return cell.real == option.real;
    return cell.kind == K::real ? real_equals_integer(cell.real, option.integer)
                                : real_equals_integer(option.real, cell.integer);
}

}  // namespace ks
