// The connection table: named typed columns of equal length, rows in file order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/column.hpp"

namespace ks {

/// The loaded data file. Immutable once loaded.
struct Table {
    /// Row labels, when the first data line was longer than the header; otherwise rows are
    /// labelled by their number counted from 0.
    std::vector<Column> labels;
    /// Column names are unique: an empty header name reads "Unnamed: P", a repeated one gets
    /// ".1", ".2", ... appended.
    std::vector<Column> columns;
    size_t rows = 0;
    /// Where the table was read from, escaped for messages.
    std::string source;

    /// The first column with this name, or nullptr.
    const Column* find(std::string_view name) const;
};

}  // namespace ks
