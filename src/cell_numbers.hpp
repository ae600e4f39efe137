// How the statistics read a column's cells: numbers as stored, and the texts of a text column that
// read as finite numbers; every other cell is left out, as a missing one is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/column.hpp"

namespace ks {

/// Per text code of a text column, the value of its text when it reads as a finite number (by
/// the rules that type the columns), NaN when it does not; empty for a number column.
std::vector<double> text_numbers(const Column& c);

/// A real column with the numbers of a text column's cells, row by row: NaN where the cell is
/// missing or its text does not read as a finite number. Each distinct text is read once.
Column real_column_of_texts(const Column& c);

/// The column's cells that are neither missing nor finite numbers: texts that are not numbers,
/// and decimals too large for a double. A column that is not stored gives the load's count.
int64_t count_non_numbers(const Column& c);

/// For a column whose statistics leave out such cells, one line that counts them and shows the
/// first: `Warning: 3 audio_duration values are not numbers and were left out (first at line 7:
/// "4x5")`. Nothing when there is none.
std::optional<std::string> left_out_warning(const Column& c);

/// For a column that is compared with numbers and was read as text because of such cells, so
/// that no cell of it equals a number: `Warning: 2 blocks values are not numbers, so the column
/// is text and <consequence> (first at line 3: "none")`. Nothing for a number column.
std::optional<std::string> read_as_text_warning(const Column& c, std::string_view consequence);

}  // namespace ks
