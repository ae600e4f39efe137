// Values as doubles, and the equality used by row selections.
#include "table/value.hpp"

#include <cmath>
#include <cstdlib>

namespace ks {

double Value::as_double() const {
    switch (kind) {
        case Kind::integer:
            return static_cast<double>(integer);
        case Kind::real:
            return real;
        default:
            return std::nan("");
    }
}

namespace {

// Converts the real to an integer rather than the integer to a double, which would round beyond
// 2^53: 9007199254740993 would become 9007199254740992.0 and equal it. The range test comes first
// because the cast is undefined outside int64; it also turns away NaN.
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
    // Text is not parsed as a number, so the text "5" does not equal the integer 5.
    if (cell.kind == K::text || option.kind == K::text)
        return cell.kind == option.kind && cell.text == option.text;
    if (cell.kind == K::integer && option.kind == K::integer) return cell.integer == option.integer;
    if (cell.kind == K::real && option.kind == K::real) return cell.real == option.real;
    // Exactly one side is real here.
    return cell.kind == K::real ? real_equals_integer(cell.real, option.integer)
                                : real_equals_integer(option.real, cell.integer);
}

}  // namespace ks
