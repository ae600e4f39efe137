// A stored column's cells read a stretch at a time as plain numbers, whatever the column's type.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "cell_numbers.hpp"
#include "print/text_form.hpp"
#include "table/column.hpp"
#include "usage/text_ids.hpp"

namespace ks::usage {

/// What a cell that is not a whole number reads as.
inline constexpr int64_t not_whole = std::numeric_limits<int64_t>::min();

/// `d` when it is a whole number within 64 bits, otherwise not_whole.
inline int64_t whole(double d) {
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.0e18) return not_whole;
    return static_cast<int64_t>(d);
}

/// The cells of a column as whole numbers (years, hours, blocks); not_whole for any other cell.
class WholeCells {
  public:
    WholeCells() = default;
    explicit WholeCells(const Column& c) : column_(&c) {
        if (c.type() == ColumnType::text) texts_ = text_numbers(c);
    }
    void fill(size_t begin, size_t end, int64_t* out) const {
        if (column_->type() == ColumnType::text) {
            column_->visit_codes([&](auto codes) {
                for (size_t r = begin; r < end; ++r)
                    *out++ =
                        codes[r] < 0 ? not_whole : whole(texts_[static_cast<size_t>(codes[r])]);
            });
            return;
        }
        column_->visit_numbers([&](auto values) {
            for (size_t r = begin; r < end; ++r) {
                if constexpr (std::is_integral_v<typename decltype(values)::value_type>)
                    *out++ = static_cast<int64_t>(values[r]);
                else
                    *out++ = whole(values[r]);
            }
        });
    }

  private:
    const Column* column_ = nullptr;
    std::vector<double> texts_;
};

/// The cells of a column as doubles; NaN where missing or not a number.
class RealCells {
  public:
    RealCells() = default;
    explicit RealCells(const Column& c) : column_(&c) {
        if (c.type() == ColumnType::text) texts_ = text_numbers(c);
    }
    void fill(size_t begin, size_t end, double* out) const {
        if (column_->type() == ColumnType::text) {
            column_->visit_codes([&](auto codes) {
                for (size_t r = begin; r < end; ++r)
                    *out++ = codes[r] < 0 ? std::numeric_limits<double>::quiet_NaN()
                                          : texts_[static_cast<size_t>(codes[r])];
            });
            return;
        }
        column_->visit_numbers([&](auto values) {
            for (size_t r = begin; r < end; ++r)
                *out++ = static_cast<double>(values[r]);
        });
    }

  private:
    const Column* column_ = nullptr;
    std::vector<double> texts_;
};

/// The cells of a client or address column as ids of `ids`; -1 where missing. A text column
/// maps its dictionary codes, each distinct text looked up once; a column read as numbers (every
/// cell a number) maps each row's text form.
class IdCells {
  public:
    IdCells() = default;
    IdCells(const Column& c, TextIds& ids) : column_(&c) {
        if (c.type() == ColumnType::text) {
            by_code_.resize(c.text_count());
            for (size_t code = 0; code < by_code_.size(); ++code)
                by_code_[code] = static_cast<int64_t>(ids.id_of(c.text(code)));
            return;
        }
        by_row_.resize(c.size());
        for (size_t r = 0; r < by_row_.size(); ++r)
            by_row_[r] = c.is_missing(r)
                             ? int64_t{-1}
                             : static_cast<int64_t>(ids.id_of(text_form(c.value_at(r))));
    }
    void fill(size_t begin, size_t end, int64_t* out) const {
        if (column_->type() != ColumnType::text) {
            std::copy(by_row_.begin() + static_cast<std::ptrdiff_t>(begin),
                      by_row_.begin() + static_cast<std::ptrdiff_t>(end), out);
            return;
        }
        column_->visit_codes([&](auto codes) {
            for (size_t r = begin; r < end; ++r)
                *out++ = codes[r] < 0 ? -1 : by_code_[static_cast<size_t>(codes[r])];
        });
    }

  private:
    const Column* column_ = nullptr;
    std::vector<int64_t> by_code_;
    std::vector<int64_t> by_row_;
};

/// What one stretch of rows gathers.

}  // namespace ks::usage
