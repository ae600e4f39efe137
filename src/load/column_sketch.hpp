// The typing of a column that is not stored: its type, the cells at its ends and, when asked,
// which of its cells are missing, at the least work per cell that still types it exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load/cell_parse.hpp"
#include "load/non_number_note.hpp"
#include "table/column.hpp"
#include "table/kept_columns.hpp"
#include "table/row_bits.hpp"
#include "table/value.hpp"

namespace ks::detail {

/// How far the typing of a column that is not stored has gone. The order matters: joining two
/// stretches of a column keeps the later of their kinds. A missing cell makes a column real
/// (all missing: real too), a number that is not whole makes it real, a text makes it text.
enum class SketchKind : uint8_t { no_cells, integer, real, text };

/// One block's cells of a column that is not stored. The cells at the ends are views into the
/// block, valid until the block is joined; a field the scanner unquoted into its own buffer is
/// copied, as that buffer is reused by the next record.
class SketchPiece {
  public:
    /// Starts a block whose fields lie in [data, data + size) unless unquoted. Marks the rows of
    /// missing cells with `mark_missing`, and with `option` the rows whose cell equals it as the
    /// column would hold it, once as text, as integer and as real. A column compared with a
    /// number also notes in `non_numbers` its cells that are neither missing nor finite numbers,
    /// which it reads anyway.
    void reset(bool mark_missing, const Value* option, const char* data, size_t size,
               NonNumberNote* non_numbers) {
        non_numbers_ = non_numbers;
        kind_ = SketchKind::no_cells;
        mark_missing_ = mark_missing;
        option_ = option;
        for (std::vector<size_t>& rows : equal_rows_)
            rows.clear();
        data_ = reinterpret_cast<uintptr_t>(data);
        data_size_ = size;
        rows_ = 0;
        head_.clear();
        head_copies_.clear();
        missing_rows_.clear();
    }

    void add(std::string_view field) {
        keep_end(field);
        if (option_)
            add_compared(field);
        else
            type_cell(field);
        ++rows_;
    }
    void add_missing() {
        keep_end(std::string_view());
        if (kind_ != SketchKind::text) kind_ = SketchKind::real;
        if (mark_missing_) mark_missing();
        ++rows_;
    }

    SketchKind kind() const { return kind_; }
    size_t rows() const { return rows_; }
    /// The first rows, up to kept_all_rows_up_to of them.
    const std::vector<std::string_view>& head() const { return head_; }
    /// The cell of one of the last kept_end_rows rows.
    std::string_view tail_cell(size_t row) const { return tail_[row % kept_end_rows]; }
    /// The rows of missing cells, counted from the block's first, when they are marked.
    const std::vector<size_t>& missing_rows() const { return missing_rows_; }
    /// The rows whose cell equals the option when the column is of `kind` (integer, real, text).
    const std::vector<size_t>& equal_rows(SketchKind kind) const {
        return equal_rows_[static_cast<size_t>(kind) - 1];
    }

  private:
    void keep_end(std::string_view field) {
        if (!field.empty() && reinterpret_cast<uintptr_t>(field.data()) - data_ >= data_size_) {
            keep_copy(field);
            return;
        }
        if (rows_ < kept_all_rows_up_to) head_.push_back(field);
        tail_[rows_ % kept_end_rows] = field;
    }
    void keep_copy(std::string_view field);
    void mark_missing() { missing_rows_.push_back(rows_); }
    void type_cell(std::string_view field) {
        if (kind_ == SketchKind::text) {
            // Once a text, only missing cells can still matter.
            if (mark_missing_ && is_missing_text(field)) mark_missing();
            return;
        }
        switch (cell_type(field)) {
            case CellType::integer:
                if (kind_ == SketchKind::no_cells) kind_ = SketchKind::integer;
                break;
            case CellType::real:
                kind_ = SketchKind::real;
                break;
            case CellType::missing:
                kind_ = SketchKind::real;
                if (mark_missing_) mark_missing();
                break;
            case CellType::text:
                kind_ = SketchKind::text;
                break;
        }
    }
    /// Types and compares the cell with one reading of it.
    void add_compared(std::string_view field);
    void note_non_number(std::string_view field) {
        if (non_numbers_ != nullptr) non_numbers_->note(field);
    }

    SketchKind kind_ = SketchKind::no_cells;
    bool mark_missing_ = false;
    uintptr_t data_ = 0;
    size_t data_size_ = 0;
    size_t rows_ = 0;
    std::vector<std::string_view> head_;
    std::array<std::string_view, kept_end_rows> tail_{};
    // Copies of unquoted fields: a list, whose texts never move, for the head; one text per
    // place for the tail, made only once one is needed.
    std::forward_list<std::string> head_copies_;
    std::unique_ptr<std::array<std::string, kept_end_rows>> tail_copies_;
    std::vector<size_t> missing_rows_;
    const Value* option_ = nullptr;
    NonNumberNote* non_numbers_ = nullptr;
    std::array<std::vector<size_t>, 3> equal_rows_;  // as integer, as real, as text
};

/// Joins the pieces of a column that is not stored in file order, copying the cells at its ends,
/// and retypes those cells as the whole column's type once it is known.
class Sketch {
  public:
    /// Keeps the rows of missing cells with `mark_missing`, and those equal to `option` if given.
    Sketch(bool mark_missing, std::optional<HeldValue> option)
        : mark_missing_(mark_missing), option_(std::move(option)) {}
    void merge(const SketchPiece& piece);
    /// The finished column: of the type the whole column has, as a stored column would be.
    Column finish(std::string name);

  private:
    SketchKind kind_ = SketchKind::no_cells;
    bool mark_missing_ = false;
    size_t rows_ = 0;
    std::vector<std::string> head_;
    std::array<std::string, kept_end_rows> tail_{};  // row r at r % kept_end_rows
    RowBits missing_;
    std::optional<HeldValue> option_;
    std::array<RowBits, 3> equal_;  // as integer, as real, as text
};

}  // namespace ks::detail
