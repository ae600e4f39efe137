// One cell value, and how a cell compares with an option value.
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

/// A value that holds its own text, for keeping beyond the life of the text it was made from.
struct HeldValue {
    Value::Kind kind = Value::Kind::missing;
    int64_t integer = 0;
    double real = 0;
    std::string text;

    static HeldValue of(const Value& v) { return {v.kind, v.integer, v.real, std::string(v.text)}; }
    /// A view of this value; its text lives as long as this one is not changed.
    Value value() const { return {kind, integer, real, text}; }
};

/// Equality between a cell and an option value: numbers by value across integer and real, texts
/// by characters; a missing or not-a-number value equals nothing.
bool values_equal(const Value& cell, const Value& option);

}  // namespace ks
