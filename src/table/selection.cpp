// Row selection by equality.
#include "table/selection.hpp"

#include <type_traits>

namespace ks {

namespace {

/// Rows of `rows` (all rows when absent) whose cell in `c` equals `option`.
std::vector<size_t> filter(const Column& c, const Value& option, size_t row_count,
                           const std::optional<std::vector<size_t>>& rows) {
    std::vector<size_t> out;
    // Walks the rows the previous condition left, or 0 up to `row_count` for the first one, so the
    // result stays in row order.
    const auto keep_if = [&](auto&& match) {
        if (rows) {
            for (const size_t r : *rows)
                if (match(r)) out.push_back(r);
        } else {
            for (size_t r = 0; r < row_count; ++r)
                if (match(r)) out.push_back(r);
        }
    };
    // Row bits serve columns whose values are not stored, so they are tried before codes or
    // numbers are read.
    if (const RowBits* equal = c.rows_equal(option)) {
        keep_if([&](size_t r) { return equal->test(r); });
        return out;
    }
    if (c.type() == ColumnType::text) {
        if (option.kind != Value::Kind::text) return out;  // a text never equals a number
        // One lookup turns the scan into integer comparisons. Missing cells carry negative codes
        // too, so a failed lookup must return here and not be compared with them.
        const int64_t code = c.find(option.text);
        if (code < 0) return out;
        c.visit_codes([&](auto codes) { keep_if([&](size_t r) { return codes[r] == code; }); });
        return out;
    }
    if (!option.is_number()) return out;
    c.visit_numbers([&](auto values) {
        if constexpr (std::is_integral_v<typename decltype(values)::value_type>) {
            if (option.kind == Value::Kind::integer) {
                const int64_t v = option.integer;
                keep_if([&](size_t r) { return values[r] == v; });
            } else {
                keep_if(
                    [&](size_t r) { return values_equal(Value::of_integer(values[r]), option); });
            }
        } else {
            keep_if([&](size_t r) { return values_equal(Value::of_real(values[r]), option); });
        }
    });
    return out;
}

}  // namespace

// Each condition filters what the one before it left: after rows 2, 5 and 9, the next tests just
// those three. An absent list means no condition has run yet; an empty one means nothing matched.
std::vector<size_t> select_rows(size_t row_count, const std::vector<Condition>& conditions) {
    std::optional<std::vector<size_t>> rows;
    for (const Condition& cond : conditions)
        rows = filter(*cond.column, cond.value, row_count, rows);
    if (!rows) {
        rows.emplace(row_count);
        for (size_t r = 0; r < row_count; ++r)
            (*rows)[r] = r;
    }
    // `*rows` names the vector inside the optional, so without the move it would be copied.
    return std::move(*rows);
}

}  // namespace ks
