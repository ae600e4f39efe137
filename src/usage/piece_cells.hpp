// One parsed block's cells of a column read a stretch at a time as plain numbers, as the cells of
// a loaded column read (column_cells.hpp), whatever the block typed the column to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "load/column_builder.hpp"
#include "load/finite_number.hpp"
#include "usage/column_cells.hpp"

namespace ks::usage {

/// The numbers of a block's distinct texts; NaN for those that are not numbers.
inline std::vector<double> piece_text_numbers(const detail::ColumnPiece& p) {
    std::vector<double> numbers(p.text_count());
    for (size_t code = 0; code < numbers.size(); ++code)
        numbers[code] =
            finite_number(p.text(code)).value_or(std::numeric_limits<double>::quiet_NaN());
    return numbers;
}

/// A block's cells as whole numbers; not_whole for any other cell. A cell reads the same here as
/// in the loaded column, be the column typed integer, real or text.
class WholePiece {
  public:
    WholePiece() = default;
    explicit WholePiece(const detail::ColumnPiece& p) : piece_(&p) {
        if (p.kind() == detail::CellKind::text) texts_ = piece_text_numbers(p);
    }
    void fill(size_t begin, size_t end, int64_t* out) const {
        switch (piece_->kind()) {
            case detail::CellKind::integer:
                std::copy(piece_->ints().begin() + static_cast<std::ptrdiff_t>(begin),
                          piece_->ints().begin() + static_cast<std::ptrdiff_t>(end), out);
                return;
            case detail::CellKind::real:
                for (size_t r = begin; r < end; ++r)
                    *out++ = whole(piece_->reals()[r]);
                return;
            case detail::CellKind::text: {
                const int32_t* codes = piece_->codes().data();
                for (size_t r = begin; r < end; ++r)
                    *out++ =
                        codes[r] < 0 ? not_whole : whole(texts_[static_cast<size_t>(codes[r])]);
                return;
            }
            default:  // every cell missing
                std::fill(out, out + (end - begin), not_whole);
        }
    }

  private:
    const detail::ColumnPiece* piece_ = nullptr;
    std::vector<double> texts_;
};

/// A block's cells as doubles; NaN where missing or not a number.
class RealPiece {
  public:
    RealPiece() = default;
    explicit RealPiece(const detail::ColumnPiece& p) : piece_(&p) {
        if (p.kind() == detail::CellKind::text) texts_ = piece_text_numbers(p);
    }
    void fill(size_t begin, size_t end, double* out) const {
        switch (piece_->kind()) {
            case detail::CellKind::integer:
                for (size_t r = begin; r < end; ++r)
                    *out++ = static_cast<double>(piece_->ints()[r]);
                return;
            case detail::CellKind::real:
                std::copy(piece_->reals().begin() + static_cast<std::ptrdiff_t>(begin),
                          piece_->reals().begin() + static_cast<std::ptrdiff_t>(end), out);
                return;
            case detail::CellKind::text: {
                const int32_t* codes = piece_->codes().data();
                for (size_t r = begin; r < end; ++r)
                    *out++ = codes[r] < 0 ? std::numeric_limits<double>::quiet_NaN()
                                          : texts_[static_cast<size_t>(codes[r])];
                return;
            }
            default:
                std::fill(out, out + (end - begin), std::numeric_limits<double>::quiet_NaN());
        }
    }

  private:
    const detail::ColumnPiece* piece_ = nullptr;
    std::vector<double> texts_;
};

/// A block's texts of a column kept as text from its first cell: the block's own codes, -1
/// where missing. The block's texts are told by code, so the codes become ids when it is joined.
class CodePiece {
  public:
    CodePiece() = default;
    explicit CodePiece(const detail::ColumnPiece& p) : piece_(&p) {}
    void fill(size_t begin, size_t end, int64_t* out) const {
        if (piece_->kind() != detail::CellKind::text) {
            std::fill(out, out + (end - begin), int64_t{-1});
            return;
        }
        const int32_t* codes = piece_->codes().data();
        for (size_t r = begin; r < end; ++r)
            *out++ = codes[r];
    }

  private:
    const detail::ColumnPiece* piece_ = nullptr;
};

}  // namespace ks::usage
