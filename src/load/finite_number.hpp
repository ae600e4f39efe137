// A cell's text read as the number the loader would type it to, for cells that count as numbers.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "load/cell_parse.hpp"

namespace ks {

/// The value of `field` when it reads as a whole number or a decimal by the rules that type the
/// columns (blanks around allowed), as a real; nothing for a text that is not a number, for the
/// texts that mark a missing cell, and for a decimal beyond the range of a double, which would
/// read as an infinity.
inline std::optional<double> finite_number(std::string_view field) {
    int64_t whole = 0;
    // int64 to double rounds to nearest, as typing a column real does.
    if (detail::read_integer(field, whole)) return static_cast<double>(whole);
    double real = 0;
    if (detail::read_real(field, real) && std::isfinite(real)) return real;
    return std::nullopt;
}

}  // namespace ks
