// Column lookup by name.
#include "table/table.hpp"

namespace ks {

const Column* Table::find(std::string_view name) const {
    for (const Column& c : columns)
        if (c.name() == name) return &c;
    return nullptr;
}

}  // namespace ks
