// Row selections and duration groups: what the queries hand to the statistics.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "table/group_by.hpp"
#include "table/table.hpp"

namespace ks {

/// The cells of one column, in row order: all of them, or only the rows listed.
struct Selection {
    const Column* column = nullptr;
    std::optional<std::vector<size_t>> rows;  // nothing: every row

    size_t size() const { return rows ? rows->size() : column->size(); }
    /// Calls f(row) for the rows at positions begin..end of the selection.
    template <class F>
    void for_each_row(size_t begin, size_t end, F&& f) const {
        if (rows) {
            for (size_t i = begin; i < end; ++i)
                f((*rows)[i]);
        } else {
            for (size_t r = begin; r < end; ++r)
                f(r);
        }
    }
    template <class F>
    void for_each_row(F&& f) const {
        for_each_row(0, size(), f);
    }
};

/// Rows of a whole table, as a failed-connections query returns them.
struct TableSelection {
    const Table* table = nullptr;
    std::vector<size_t> rows;
};

/// One condition of a row selection: the column's cell equals the option value.
struct Condition {
    const Column* column;
    Value value;
};

/// The rows, in order, whose cells satisfy every condition (equality as between a cell and an
/// option value).
std::vector<size_t> select_rows(size_t row_count, const std::vector<Condition>& conditions);

/// The durations split by the distinct non-missing values of a key column: keys ascending
/// (numbers by value, texts by character codes); a row whose key is missing is in no group.
class DurationGroups {
  public:
    /// Groups `durations` by `keys` (both columns of one table).
    DurationGroups(const Column& keys, const Column& durations)
        : groups_(keys, GroupOrder::ascending), durations_(&durations) {}

    const std::vector<Value>& keys() const { return groups_.keys(); }
    const Column& durations() const { return *durations_; }
    size_t size() const { return groups_.size(); }

    /// Calls f(row, group) for every row that belongs to a group, in row order.
    template <class F>
    void for_each_row(F&& f) const {
        groups_.for_each_row(0, durations_->size(), f);
    }
    /// The same over the rows from `begin` up to `end`.
    template <class F>
    void for_each_row(size_t begin, size_t end, F&& f) const {
        groups_.for_each_row(begin, end, f);
    }

  private:
    Groups groups_;
    const Column* durations_;
};

}  // namespace ks
