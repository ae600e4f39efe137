// Cell texts of the table echo: numbers, texts and labels as the echo writes them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/column.hpp"

namespace ks::detail {

/// Texts longer than this many characters are cut in the echo.
inline constexpr size_t echo_max_cell = 50;

/// Number of Unicode code points in the UTF-8 text `s` (continuation bytes are not counted).
size_t code_points(std::string_view s);

/// Cuts `s` to its first 47 characters followed by "..." when it is longer than 50 characters.
void cut_long_text(std::string& s);

/// The cells of one real column, all written alike: six decimals trimmed of the trailing zeros
/// that every cell shares (keeping at least one), or exponent form for the whole column when a
/// value is tiny, or huge with a long fixed text. Non-negative values start with a blank; missing
/// (NaN) values read "NaN".
std::vector<std::string> real_cells(std::span<const double> values);

/// The cell texts of `column` at `rows`, in that order: integers and texts after a blank (or a
/// minus sign), reals by `real_cells`, missing texts " NaN". Texts are escaped; cells longer than
/// 50 characters are cut.
std::vector<std::string> column_cells(const Column& column, std::span<const size_t> rows);

/// The texts of one row-label column at `rows`: written as cells, then the blank that every
/// non-missing one starts with is removed; texts and missing labels have none ("NaN").
std::vector<std::string> label_cells(const Column& column, std::span<const size_t> rows);

}  // namespace ks::detail
