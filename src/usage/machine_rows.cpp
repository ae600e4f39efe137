// Row order and measure texts shared by the machine formats.
#include "usage/machine_rows.hpp"

#include <cmath>
#include <string>

#include "usage/date_hour.hpp"
#include "usage/number_text.hpp"

namespace ks::usage {

// Lists the rows of a result in writing order and turns single cells into text, leaving the "no
// value" case to the caller. The rows are pointers into `result`, which must therefore outlive the
// returned list and not be changed meanwhile.
std::vector<LabelledRow> rows_in_order(const Result& result, const Query& query) {
    if (query.keys.empty()) return {{&result.total, {}}};
    std::vector<LabelledRow> rows;
    rows.reserve(result.rows.size() + 2);
    for (const Row& row : result.rows)
        rows.push_back({&row, {}});
    if (result.other) rows.push_back({&*result.other, "(other)"});
    if (query.totals) rows.push_back({&result.total, "(total)"});
    return rows;
}

bool append_cell(std::string& out, const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::count:
            append_count(out, cell.count);
            return true;
        case Cell::Kind::number:
            // Tested before anything is written, because append_real requires a finite value and a
            // false return promises an untouched `out`.
            if (!std::isfinite(cell.number)) return false;
            append_real(out, cell.number);
            return true;
        case Cell::Kind::date_hour:
            out += date_hour_text(cell.count);
            return true;
        case Cell::Kind::none:
            return false;
    }
    return false;
}

}  // namespace ks::usage
