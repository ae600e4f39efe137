// Typing and joining of the columns that are not stored.
#include "load/column_sketch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "load/finite_number.hpp"

namespace ks::detail {

// Finds a column's type, its first and last cells and the rows that are missing or equal an
// option, without storing the whole column. A piece takes the cells of one block and lists matches
// separately for each type the column may still turn out to have. The sketch joins pieces in file
// order, shifting their row numbers by the rows already joined. Finishing picks the matches for
// the final type and retypes the kept cells to it.
void SketchPiece::keep_copy(std::string_view field) {
    if (rows_ < kept_all_rows_up_to) head_.push_back(head_copies_.emplace_front(field));
    if (!tail_copies_) tail_copies_ = std::make_unique<std::array<std::string, kept_end_rows>>();
    std::string& copy = (*tail_copies_)[rows_ % kept_end_rows];
    // Assigning may move the copy's characters, so the view is taken again afterwards. The text
    // overwritten belonged to the row kept_end_rows earlier, which has left the tail.
    copy.assign(field);
    tail_[rows_ % kept_end_rows] = copy;
}

// Reads rows_ as this cell's row, so the caller must count the cell only afterwards.
void SketchPiece::add_compared(std::string_view field) {
    auto& [as_integer, as_real, as_text] = equal_rows_;
    if (option_->kind == Value::Kind::text) {
        // A missing spelling is never a column's text, so it equals no option.
        if (field == option_->text && !is_missing_text(field)) as_text.push_back(rows_);
    } else if (option_->is_number() && kind_ != SketchKind::text) {
        // A text column equals no number: once text, its cells are not compared as numbers.
        int64_t i = 0;
        double r = std::numeric_limits<double>::quiet_NaN();
        if (read_integer(field, i)) {
            // The final type is still open, so a match goes into both number lists. With option 3,
            // the cells 3, 4.5, 3 give integer row 0 and real rows 0 and 2; the integer list may
            // stop early because a real piece makes the column real or text.
            if (kind_ != SketchKind::real && values_equal(Value::of_integer(i), *option_))
                as_integer.push_back(rows_);
            if (kind_ == SketchKind::no_cells) kind_ = SketchKind::integer;
            r = static_cast<double>(i);
        } else if (is_missing_text(field)) {
            kind_ = SketchKind::real;
            if (mark_missing_) mark_missing();
        } else if (read_real(field, r)) {
            kind_ = SketchKind::real;
            if (!std::isfinite(r)) [[unlikely]]
                note_non_number(field);
        } else {
            kind_ = SketchKind::text;
            note_non_number(field);
        }
        if (values_equal(Value::of_real(r), *option_)) as_real.push_back(rows_);
        return;
    } else if (option_->is_number()) {
        // Still counted, so that a warning can say how many cells made the column text.
        if (!is_missing_text(field) && !finite_number(field)) note_non_number(field);
        if (mark_missing_ && is_missing_text(field)) mark_missing();
        return;
    }
    type_cell(field);
}

void Sketch::merge(const SketchPiece& piece) {
    const size_t n = piece.rows();
    if (n == 0) return;
    kind_ = std::max(kind_, piece.kind());
    for (const std::string_view cell : piece.head()) {
        if (head_.size() == kept_all_rows_up_to) break;
        head_.emplace_back(cell);
    }
    // A block shorter than the tail replaces only part of it. If the tail held 5 rows, 3 rows
    // joined after 10 would fill places 0 to 2, leaving rows 8 and 9 in places 3 and 4.
    for (size_t r = n - std::min(n, kept_end_rows); r < n; ++r)
        tail_[(rows_ + r) % kept_end_rows].assign(piece.tail_cell(r));
    const auto add_rows = [&](RowBits& bits, const std::vector<size_t>& rows) {
        // Grows the bits even when the piece lists no rows, so that they cover every joined row.
        bits.resize(rows_ + n);
        for (const size_t r : rows)
            bits.set(rows_ + r);
    };
    if (mark_missing_) add_rows(missing_, piece.missing_rows());
    if (option_) {
        for (size_t k = 0; k < equal_.size(); ++k)
            add_rows(equal_[k], piece.equal_rows(static_cast<SketchKind>(k + 1)));
    }
    // Advanced last, as the tail places and row bits above count from the old total.
    rows_ += n;
}

namespace {

/// The cells as a column of `type`, typed as the stored column would type them.
Column typed(std::string name, SketchKind kind, const std::vector<std::string_view>& cells) {
    switch (kind) {
        case SketchKind::integer: {
            NarrowInts values;
            for (const std::string_view cell : cells) {
                int64_t i = 0;
                // The result needs no check: a column stays integer only if every cell read as
                // one.
                read_integer(cell, i);
                values.push_back(i);
            }
            return Column::of_integers(std::move(name), std::move(values));
        }
        case SketchKind::real: {
            std::vector<double> values;
            for (const std::string_view cell : cells) {
                int64_t i = 0;
                double r = std::numeric_limits<double>::quiet_NaN();
                // int64 to double rounds to nearest, as the stored column does.
                if (read_integer(cell, i))
                    r = static_cast<double>(i);
                else if (!is_missing_text(cell))
                    read_real(cell, r);
                values.push_back(r);
            }
            return Column::of_reals(std::move(name), std::move(values));
        }
        default: {
            NarrowInts codes;
            // Holds only the texts of the kept cells, not all those of the column.
            TextDictionary dictionary;
            for (const std::string_view cell : cells)
                codes.push_back(is_missing_text(cell) ? Column::missing_code
                                                      : int64_t{dictionary.intern(cell)});
            return Column::of_texts(std::move(name), std::move(codes), std::move(dictionary));
        }
    }
}

}  // namespace

// Moves the bits and the option out, so it can be called only once.
Column Sketch::finish(std::string name) {
    std::vector<std::string_view> cells;
    size_t head = rows_;
    if (rows_ <= kept_all_rows_up_to) {
        cells.assign(head_.begin(), head_.end());
    } else {
        head = kept_end_rows;
        cells.assign(head_.begin(), head_.begin() + kept_end_rows);
        for (size_t r = rows_ - kept_end_rows; r < rows_; ++r)
            cells.emplace_back(tail_[r % kept_end_rows]);
    }
    // A column without cells is text, as a stored one is.
    const SketchKind kind = kind_ == SketchKind::no_cells ? SketchKind::text : kind_;
    RowBits equal;
    // The kind is at least integer here, so the index cannot fall below 0.
    if (option_) equal = std::move(equal_[static_cast<size_t>(kind) - 1]);
    return Column::of_ends(typed(std::move(name), kind, cells), rows_, head, std::move(missing_),
                           std::move(option_), std::move(equal));
}

}  // namespace ks::detail
