// Reading one field of the data file as a missing value, an integer or a real.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ks::detail {

/// The field texts that stand for a missing value, in every column.
bool is_missing_text(std::string_view field);

/// A whole number: optional sign, decimal digits, blanks around allowed; nothing when the text
/// is not one or lies outside the 64-bit range.
std::optional<int64_t> parse_integer(std::string_view field);

/// Any decimal number (whole, with a point or an exponent), blanks around allowed, correctly
/// rounded; nothing when the text is not a finite decimal number.
std::optional<double> parse_real(std::string_view field);

}  // namespace ks::detail
