// Forming the groups of a key column in either order, and counting rows per value.
#include "table/group_by.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace ks {

namespace {

// Integer keys spread over fewer values than this are grouped through a table indexed by their
// offset from the smallest; others through a group stored for each row.
constexpr uint64_t dense_span_limit = uint64_t{1} << 22;

/// The key of a real cell when cells are told apart by value: its bits, with -0.0 and 0.0 as
/// one value. Not-a-number cells are missing and never keyed.
int64_t real_key(double v) {
    const double normal = v == 0 ? 0.0 : v;
    int64_t bits;
    std::memcpy(&bits, &normal, sizeof bits);
    return bits;
}

}  // namespace

Groups::Groups(const Column& keys, GroupOrder order) : column_(&keys) {
    // Each way numbers the groups in the order that comes cheapest to it; the order asked for is
    // then folded into the lookup table, so that finding a row's group stays one load.
    switch (keys.type()) {
        case ColumnType::text:
            number_by_code();
            break;
        case ColumnType::integer:
            number_by_value();
            break;
        case ColumnType::real:
            number_by_row();
            break;
    }
    put_in_order(order);
}

void Groups::number_by_code() {
    // Text codes are handed out in order of first appearance, and only to texts that occur.
    lookup_ = Lookup::by_code;
    numbered_ = GroupOrder::first_appearance;
    const size_t n = column_->text_count();
    group_.resize(n);
    keys_.reserve(n);
    for (size_t code = 0; code < n; ++code) {
        group_[code] = static_cast<int32_t>(code);
        keys_.push_back(Value::of_text(column_->text(code)));
    }
}

void Groups::number_by_value() {
    bool dense = false;
    column_->visit_numbers([&](auto values) {
        if constexpr (std::is_integral_v<typename decltype(values)::value_type>) {
            dense = true;
            lookup_ = Lookup::by_offset;
            numbered_ = GroupOrder::ascending;
            if (values.empty()) return;
            // A plain loop over values, which the compiler vectorises; minmax_element compares
            // through iterators, one dependent load after another.
            auto lo = values[0], hi = values[0];
            for (const auto v : values) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            // Unsigned: the span of the whole 64-bit range does not fit a signed number.
            const uint64_t span =
                static_cast<uint64_t>(int64_t{hi}) - static_cast<uint64_t>(int64_t{lo});
            if (span >= dense_span_limit) {
                dense = false;
                return;
            }
            base_ = lo;
            // Marking every value without a test is twice as fast as numbering them as they come;
            // the marks then give the keys ascending. The base is a local: a member would be
            // reloaded after every store of a char.
            const int64_t base = base_;
            std::vector<char> seen(span + 1, 0);
            for (const auto v : values)
                seen[static_cast<size_t>(v - base)] = 1;
            group_.assign(span + 1, no_group);
            for (size_t i = 0; i < seen.size(); ++i) {
                if (!seen[i]) continue;
                group_[i] = static_cast<int32_t>(keys_.size());
                keys_.push_back(Value::of_integer(base + static_cast<int64_t>(i)));
            }
        }
    });
    if (!dense) number_by_row();
}

void Groups::number_by_row() {
    lookup_ = Lookup::by_row;
    numbered_ = GroupOrder::first_appearance;
    group_.resize(column_->size());
    std::unordered_map<int64_t, int32_t> index;
    // Rows come in time order, so a year or month mostly repeats the one before: that case
    // skips the hash lookup.
    int64_t last_key = 0;
    int32_t last_group = no_group;
    const auto group_of = [&](int64_t key, const Value& value) {
        if (last_group != no_group && key == last_key) return last_group;
        const auto [at, added] = index.emplace(key, static_cast<int32_t>(keys_.size()));
        if (added) keys_.push_back(value);
        last_key = key;
        last_group = at->second;
        return last_group;
    };
    column_->visit_numbers([&](auto values) {
        for (size_t r = 0; r < values.size(); ++r) {
            if constexpr (std::is_integral_v<typename decltype(values)::value_type>) {
                const int64_t v = values[r];
                group_[r] = group_of(v, Value::of_integer(v));
            } else {
                const double v = values[r];
                group_[r] = std::isnan(v) ? no_group
                                          : group_of(real_key(v), Value::of_real(v == 0 ? 0.0 : v));
            }
        }
    });
}

void Groups::put_in_order(GroupOrder order) {
    if (order == numbered_) return;
    // rank[g]: the place that group g takes in the order asked for.
    std::vector<int32_t> rank(keys_.size(), no_group);
    if (order == GroupOrder::ascending) {
        std::vector<int32_t> by_key(keys_.size());
        std::iota(by_key.begin(), by_key.end(), 0);
        sort_keys(by_key);
        for (size_t g = 0; g < by_key.size(); ++g)
            rank[static_cast<size_t>(by_key[g])] = static_cast<int32_t>(g);
    } else {
        int32_t next = 0;
        for_each_row(0, column_->size(), [&](size_t, size_t g) {
            if (rank[g] == no_group) rank[g] = next++;
        });
    }
    std::vector<Value> ordered(keys_.size());
    for (size_t g = 0; g < keys_.size(); ++g)
        ordered[static_cast<size_t>(rank[g])] = keys_[g];
    keys_ = std::move(ordered);
    for (int32_t& g : group_)
        if (g != no_group) g = rank[static_cast<size_t>(g)];
    numbered_ = order;
}

void Groups::sort_keys(std::vector<int32_t>& groups) const {
    // One comparison per kind, chosen once: the keys of a column are all of one kind.
    const auto sort_by = [&](auto less) {
        std::sort(groups.begin(), groups.end(), [&](int32_t a, int32_t b) {
            return less(keys_[static_cast<size_t>(a)], keys_[static_cast<size_t>(b)]);
        });
    };
    if (keys_.empty()) return;
    switch (keys_.front().kind) {
        case Value::Kind::integer:
            sort_by([](const Value& a, const Value& b) { return a.integer < b.integer; });
            break;
        case Value::Kind::real:
            sort_by([](const Value& a, const Value& b) { return a.real < b.real; });
            break;
        default:
            sort_by([](const Value& a, const Value& b) { return a.text < b.text; });
    }
}

std::vector<int64_t> Groups::counts() const {
    std::vector<int64_t> counts(size(), 0);
    if (lookup_ == Lookup::by_code) {
        // Counted per code first: the loop then does without the lookup of each row's group.
        std::vector<int64_t> per_code(group_.size(), 0);
        column_->visit_codes([&](auto codes) {
            for (const auto code : codes)
                if (code >= 0) ++per_code[static_cast<size_t>(code)];
        });
        for (size_t code = 0; code < per_code.size(); ++code)
            counts[static_cast<size_t>(group_[code])] += per_code[code];
        return counts;
    }
    for_each_row(0, column_->size(), [&](size_t, size_t g) { ++counts[g]; });
    return counts;
}

std::vector<ValueCount> count_values(const Column& column) {
    const Groups groups(column, GroupOrder::first_appearance);
    const std::vector<int64_t> counts = groups.counts();
    std::vector<ValueCount> out(groups.size());
    for (size_t g = 0; g < out.size(); ++g)
        out[g] = {groups.keys()[g], counts[g]};
    std::stable_sort(out.begin(), out.end(),
                     [](const ValueCount& a, const ValueCount& b) { return a.count > b.count; });
    return out;
}

}  // namespace ks
