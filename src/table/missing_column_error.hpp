// The failure raised when a query needs a column the data file does not have.
#pragma once

#include <stdexcept>
#include <string>

#include "table/table.hpp"

namespace ks {

/// A query needs a column that the table lacks. The message names the column, the data file and
/// the columns that do exist.
class MissingColumnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The column named `name`; throws MissingColumnError when there is none.
const Column& require_column(const Table& table, std::string_view name);

}  // namespace ks
