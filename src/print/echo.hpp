// The echo of the loaded connection table: the table as aligned text.
#pragma once

#include <string>

#include "table/table.hpp"

namespace ks {

/// The whole echo of `table`, lines joined by '\n', without a final line feed. A table of more
/// than 60 rows shows its first and last 5 rows around a row of dots; a table 80 characters wide
/// or more shows its first and last columns around a column of dots; either cut adds an empty
/// line and "[R rows x C columns]". A table without rows reads "Empty DataFrame", its column
/// names and "Index: []". Only the shown rows are read, so the cost does not grow with the row
/// count. Does not fail.
std::string echo_table(const Table& table);

}  // namespace ks
