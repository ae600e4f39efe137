// Lookup of a column that a query cannot do without.
#include "table/require_column.hpp"

#include "io/escape_text.hpp"

namespace ks {

// The reference points into `table.columns`, so the table must outlive it and keep that vector
// unchanged. Row labels are not searched: a name found only in `table.labels` still ends in the
// throw.
const Column& require_column(const Table& table, std::string_view name) {
    if (const Column* c = table.find(name)) return *c;
    std::string existing;
    for (const Column& c : table.columns) {
        if (!existing.empty()) existing += ", ";
        existing += escape_text(c.name());
    }
    throw MissingColumnError(escape_text(table.source) + ": the data file has no column \"" +
                             escape_text(name) + "\" (its columns: " + existing +
                             "); point --file at a connections report");
}

}  // namespace ks
