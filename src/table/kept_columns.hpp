// What a load keeps of each column: every value, or only what the echo and the counts need.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/value.hpp"

namespace ks {

/// Every row of a table of at most this many rows is kept in every column; of a longer table,
/// the first and the last `kept_end_rows`. These are the rows the echo shows.
inline constexpr size_t kept_all_rows_up_to = 60;
inline constexpr size_t kept_end_rows = 5;

/// How much of a column a load keeps, each level holding what the ones before it hold: its type
/// and the rows at its ends (every column keeps these), which of its cells are missing, which of
/// its cells equal one value (as a row selection compares them), or every value.
enum class Keep : uint8_t { ends, missing_cells, rows_equal, values };

/// The levels a load keeps, by column name as made unique (see Table::columns). A column that is
/// not named keeps its ends.
class KeptColumns {
  public:
    /// Only the ends of every column.
    KeptColumns() = default;
    /// Every value of every column.
    static KeptColumns all() {
        KeptColumns k;
        k.all_ = true;
        return k;
    }

    /// Keeps at least `what` of the column named `name`.
    KeptColumns& keep(std::string_view name, Keep what) {
        named_.emplace_back(std::string(name), what);
        return *this;
    }
    /// Keeps which cells of the column named `name` equal `option`, unless more is kept of it.
    /// One value per column.
    KeptColumns& keep_rows_equal(std::string_view name, const Value& option) {
        keep(name, Keep::rows_equal);
        probes_.emplace_back(std::string(name), HeldValue::of(option));
        return *this;
    }
    /// Keeps at least `what` of the first column after the row labels, whatever its name.
    KeptColumns& keep_first(Keep what) {
        first_ = std::max(first_, what);
        return *this;
    }

    /// What is kept of the column at `position` (0 for the first after the labels) named `name`.
    Keep of(size_t position, std::string_view name) const {
        if (all_) return Keep::values;
        Keep what = position == 0 ? first_ : Keep::ends;
        for (const auto& [n, w] : named_)
            if (n == name) what = std::max(what, w);
        return what;
    }

    /// The value whose rows are kept for the column named `name`, or nothing.
    const HeldValue* rows_equal(std::string_view name) const {
        for (const auto& [column, option] : probes_)
            if (column == name) return &option;
        return nullptr;
    }

  private:
    bool all_ = false;
    Keep first_ = Keep::ends;
    std::vector<std::pair<std::string, Keep>> named_;
    std::vector<std::pair<std::string, HeldValue>> probes_;
};

}  // namespace ks
