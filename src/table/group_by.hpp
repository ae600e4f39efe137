// Grouping of rows by the distinct values of a key column, and counting rows per value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "table/column.hpp"
#include "table/value.hpp"

namespace ks {

/// The order of the groups: keys ascending (numbers by value, texts by character codes), or in
/// the order of the rows where the keys first appear.
enum class GroupOrder : uint8_t { ascending, first_appearance };

/// The rows of a table split by the distinct non-missing values of one key column; a row whose
/// key is missing is in no group. Real keys are told apart by value, with -0.0 and 0.0 as one.
/// Group ids run densely from 0 to size() - 1 in the order asked, so that the ids of several key
/// columns can be combined into one number per row.
class Groups {
  public:
    /// Groups the rows of `keys`, which must outlive the groups.
    Groups(const Column& keys, GroupOrder order);

    /// The number of groups.
    size_t size() const { return keys_.size(); }
    /// The key of each group, by group id.
    const std::vector<Value>& keys() const { return keys_; }

    /// Calls f(row, group) for every row from `begin` up to `end` that is in a group, in row
    /// order.
    template <class F>
    void for_each_row(size_t begin, size_t end, F&& f) const;
    /// The number of rows in each group, by group id.
    std::vector<int64_t> counts() const;

  private:
    // How a row finds its group: through its text code, through its integer's offset from
    // `base_`, or through a group stored for each row.
    enum class Lookup : uint8_t { by_code, by_offset, by_row };
    static constexpr int32_t no_group = -1;

    void number_by_code();
    void number_by_value();
    void number_by_row();
    void put_in_order(GroupOrder order);
    void sort_keys(std::vector<int32_t>& groups) const;

    const Column* column_;
    Lookup lookup_ = Lookup::by_row;
    GroupOrder numbered_ = GroupOrder::first_appearance;  // the order of the ids in group_
    std::vector<Value> keys_;
    std::vector<int32_t> group_;  // group of each code, offset or row; no_group for none
    int64_t base_ = 0;
};

template <class F>
void Groups::for_each_row(size_t begin, size_t end, F&& f) const {
    const int32_t* const group = group_.data();
    switch (lookup_) {
        case Lookup::by_code:
            column_->visit_codes([&](auto codes) {
                for (size_t r = begin; r < end; ++r)
                    if (codes[r] >= 0) f(r, static_cast<size_t>(group[codes[r]]));
            });
            break;
        case Lookup::by_offset:
            column_->visit_numbers([&](auto values) {
                if constexpr (std::is_integral_v<typename decltype(values)::value_type>) {
                    const int64_t base = base_;
                    for (size_t r = begin; r < end; ++r)
                        f(r, static_cast<size_t>(group[values[r] - base]));
                }
            });
            break;
        case Lookup::by_row:
            for (size_t r = begin; r < end; ++r)
                if (group[r] != no_group) f(r, static_cast<size_t>(group[r]));
            break;
    }
}

/// One distinct value of a column and the number of rows that hold it.
struct ValueCount {
    Value value;
    int64_t count = 0;
};

/// The distinct non-missing values of `column` with their row counts, most frequent first,
/// equal counts in order of first appearance.
std::vector<ValueCount> count_values(const Column& column);

}  // namespace ks
