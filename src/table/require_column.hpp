// Looking up a column that a query cannot do without.
#pragma once

#include <string_view>

#include "error.hpp"
#include "table/table.hpp"

namespace ks {

/// The column named `name`; throws MissingColumnError, naming the column, the data file and the
/// columns that exist, when there is none.
const Column& require_column(const Table& table, std::string_view name);

}  // namespace ks
