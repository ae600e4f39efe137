// Row selection by equality and the forming of duration groups.
#include "table/selection.hpp"

#include <algorithm>
#include <cmath>

namespace ks {

namespace {

// Integer keys spread over at most this many values are grouped through a direct table.
constexpr int64_t dense_span_limit = int64_t{1} << 22;

/// Rows of `rows` (all rows when absent) whose cell in `c` equals `option`.
std::vector<size_t> filter(const Column& c, const Value& option, size_t row_count,
                           const std::optional<std::vector<size_t>>& rows) {
    std::vector<size_t> out;
    const auto keep_if = [&](auto&& match) {
        if (rows) {
            for (const size_t r : *rows)
                if (match(r)) out.push_back(r);
        } else {
            for (size_t r = 0; r < row_count; ++r)
                if (match(r)) out.push_back(r);
        }
    };
    if (c.type == ColumnType::text) {
        if (option.kind != Value::Kind::text) return out;  // a text never equals a number
        const int64_t code = c.dictionary.find(option.text);
        if (code < 0) return out;
        keep_if([&](size_t r) { return c.ints[r] == code; });
        return out;
    }
    if (!option.is_number()) return out;
    if (c.type == ColumnType::integer) {
        if (option.kind == Value::Kind::real) {
            keep_if([&](size_t r) { return values_equal(Value::of_integer(c.ints[r]), option); });
        } else {
            const int64_t v = option.integer;
            keep_if([&](size_t r) { return c.ints[r] == v; });
        }
        return out;
    }
    keep_if([&](size_t r) { return values_equal(Value::of_real(c.reals[r]), option); });
    return out;
}

}  // namespace

std::vector<size_t> select_rows(size_t row_count, const std::vector<Condition>& conditions) {
    std::optional<std::vector<size_t>> rows;
    for (const Condition& cond : conditions)
        rows = filter(*cond.column, cond.value, row_count, rows);
    if (!rows) {
        rows.emplace(row_count);
        for (size_t r = 0; r < row_count; ++r)
            (*rows)[r] = r;
    }
    return std::move(*rows);
}

DurationGroups::DurationGroups(const Column& keys, const Column& durations)
    : key_column_(&keys), durations_(&durations) {
    switch (keys.type) {
        case ColumnType::text: {
            // Codes follow first appearance; the groups follow the texts' character order.
            const size_t n = keys.dictionary.size();
            std::vector<uint32_t> order(n);
            for (size_t i = 0; i < n; ++i)
                order[i] = static_cast<uint32_t>(i);
            std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return keys.dictionary[a] < keys.dictionary[b];
            });
            dense_.assign(n, no_group);
            keys_.reserve(n);
            for (size_t g = 0; g < n; ++g) {
                dense_[order[g]] = static_cast<int32_t>(g);
                keys_.push_back(Value::of_text(keys.dictionary[order[g]]));
            }
            break;
        }
        case ColumnType::integer: {
            std::vector<int64_t> distinct;
            keys.ints.visit([&](const auto* values, size_t n) {
                if (n == 0) return;
                const auto [lo, hi] = std::minmax_element(values, values + n);
                const int64_t low = *lo, high = *hi;
                // Unsigned: the span of the whole 64-bit range does not fit a signed number.
                const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
                if (span < static_cast<uint64_t>(dense_span_limit)) {
                    std::vector<char> seen(span + 1, 0);
                    for (size_t r = 0; r < n; ++r)
                        seen[static_cast<uint64_t>(values[r]) - static_cast<uint64_t>(low)] = 1;
                    for (size_t i = 0; i < seen.size(); ++i)
                        if (seen[i]) distinct.push_back(low + static_cast<int64_t>(i));
                    dense_base_ = low;
                    dense_.assign(seen.size(), no_group);
                    for (size_t g = 0; g < distinct.size(); ++g)
                        dense_[static_cast<uint64_t>(distinct[g]) - static_cast<uint64_t>(low)] =
                            static_cast<int32_t>(g);
                } else {
                    for (size_t r = 0; r < n; ++r)
                        sparse_.emplace(values[r], 0);
                    for (const auto& kv : sparse_)
                        distinct.push_back(kv.first);
                    std::sort(distinct.begin(), distinct.end());
                    for (size_t g = 0; g < distinct.size(); ++g)
                        sparse_[distinct[g]] = static_cast<int32_t>(g);
                }
            });
            for (const int64_t v : distinct)
                keys_.push_back(Value::of_integer(v));
            break;
        }
        case ColumnType::real: {
            std::vector<double> distinct;
            for (const double v : keys.reals) {
                if (std::isnan(v)) continue;
                if (sparse_.emplace(detail::real_key(v), 0).second)
                    distinct.push_back(v == 0 ? 0.0 : v);
            }
            std::sort(distinct.begin(), distinct.end());
            for (size_t g = 0; g < distinct.size(); ++g) {
                sparse_[detail::real_key(distinct[g])] = static_cast<int32_t>(g);
                keys_.push_back(Value::of_real(distinct[g]));
            }
            break;
        }
    }
}

}  // namespace ks
