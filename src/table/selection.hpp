// Row selections and duration groups: what the queries hand to the statistics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "table/table.hpp"

namespace ks {

namespace detail {

/// The key of a real cell when cells are grouped or counted by value: its bits, with -0.0 and
/// 0.0 as one value. Not-a-number cells are missing and never keyed.
inline int64_t real_key(double v) {
    const double normal = v == 0 ? 0.0 : v;
    int64_t bits;
    std::memcpy(&bits, &normal, sizeof bits);
    return bits;
}

}  // namespace detail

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
    DurationGroups(const Column& keys, const Column& durations);

    const std::vector<Value>& keys() const { return keys_; }
    const Column& durations() const { return *durations_; }
    size_t size() const { return keys_.size(); }

    /// Calls f(row, group) for every row that belongs to a group, in row order.
    template <class F>
    void for_each_row(F&& f) const {
        for_each_row(0, durations_->size(), f);
    }
    /// The same over the rows from `begin` up to `end`.
    template <class F>
    void for_each_row(size_t begin, size_t end, F&& f) const;

  private:
    static constexpr int32_t no_group = -1;

    const Column* key_column_;
    const Column* durations_;
    std::vector<Value> keys_;
    // Group of each text code, or of each integer offset from `dense_base_` when the integer keys
    // lie close together; otherwise looked up by value (integers) or by bit pattern (reals).
    std::vector<int32_t> dense_;
    int64_t dense_base_ = 0;
    std::unordered_map<int64_t, int32_t> sparse_;
};

template <class F>
void DurationGroups::for_each_row(size_t begin, size_t end, F&& f) const {
    const Column& k = *key_column_;
    switch (k.type) {
        case ColumnType::text:
            k.ints.visit([&](const auto* codes, size_t) {
                for (size_t r = begin; r < end; ++r)
                    if (codes[r] >= 0)
                        f(r, static_cast<size_t>(dense_[static_cast<size_t>(codes[r])]));
            });
            break;
        case ColumnType::integer:
            k.ints.visit([&](const auto* values, size_t) {
                if (!dense_.empty() || sparse_.empty()) {
                    for (size_t r = begin; r < end; ++r)
                        f(r, static_cast<size_t>(dense_[static_cast<uint64_t>(values[r]) -
                                                        static_cast<uint64_t>(dense_base_)]));
                } else {
                    for (size_t r = begin; r < end; ++r)
                        f(r, static_cast<size_t>(sparse_.at(values[r])));
                }
            });
            break;
        case ColumnType::real: {
            for (size_t r = begin; r < end; ++r) {
                const double v = k.reals[r];
                if (v != v) continue;
                f(r, static_cast<size_t>(sparse_.at(detail::real_key(v))));
            }
            break;
        }
    }
}

}  // namespace ks
