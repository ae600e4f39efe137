// One cell value, and the text form in which every value the tool reports is printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ks {

/// A cell or result value. Texts are views into the table that owns them.
struct Value {
    enum class Kind : uint8_t { missing, integer, real, text };
    Kind kind = Kind::missing;
    int64_t integer = 0;
    double real = 0;
    std::string_view text;

    static Value missing() { return {}; }
    static Value of_integer(int64_t v) { return {Kind::integer, v, 0, {}}; }
    static Value of_real(double v) { return {Kind::real, 0, v, {}}; }
    static Value of_text(std::string_view v) { return {Kind::text, 0, 0, v}; }

    bool is_number() const { return kind == Kind::integer || kind == Kind::real; }
    /// The value as a double; integers convert, everything else is not-a-number.
    double as_double() const;
};

/// Integers in decimal; reals as the shortest text that reads back to the same double, with ".0"
/// for whole values and exponent form below 1e-4 or from 1e16 on; missing and not-a-number as
/// "nan"; texts with control characters escaped.
std::string text_form(const Value& v);
std::string text_form_integer(int64_t v);
std::string text_form_real(double v);

/// Control characters (U+0000-U+001F, U+007F, U+0080-U+009F) become \n, \t, \r or \xHH so that a
/// client name received from the network cannot drive the operator's terminal. Everything else,
/// UTF-8 included, is kept.
std::string escape_text(std::string_view text);

/// Equality between a cell and an option value: numbers by value across integer and real, texts
/// by characters; a missing or not-a-number value equals nothing.
bool values_equal(const Value& cell, const Value& option);

}  // namespace ks
