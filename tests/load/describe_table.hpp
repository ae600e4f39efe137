// A loaded table written out whole, so that a test compares every cell and type at once.
#pragma once

#include <string>

#include "print/text_form.hpp"
#include "table/table.hpp"

namespace ks::test {

/// Every column as "name:type=cells; ", "-" for a missing cell.
inline std::string describe_columns(const Table& t) {
    static constexpr const char* types[] = {"int", "real", "text"};
    std::string out;
    for (const Column& c : t.columns) {
        out += c.name() + ":" + types[static_cast<int>(c.type())] + "=";
        for (size_t r = 0; r < t.rows; ++r) {
            const Value v = c.value_at(r);
            out += (r > 0 ? "|" : "") + (v.kind == Value::Kind::missing ? "-" : text_form(v));
        }
        out += "; ";
    }
    return out;
}

}  // namespace ks::test
