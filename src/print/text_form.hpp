// The text form in which every value the tool reports is printed.
#pragma once

#include <cstdint>
#include <string>

#include "table/value.hpp"

namespace ks {

/// Integers in decimal; reals as the shortest text that reads back to the same double, with ".0"
/// for whole values and exponent form below 1e-4 or from 1e16 on; missing and not-a-number as
/// "nan"; texts with control characters escaped.
std::string text_form(const Value& v);
std::string text_form_integer(int64_t v);
std::string text_form_real(double v);

}  // namespace ks
