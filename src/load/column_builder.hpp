// Builds the columns of the table: each block of the data file types its cells on its own, and
// the pieces are then joined in file order.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load/cell_parse.hpp"
#include "load/column_sketch.hpp"
#include "load/non_number_note.hpp"
#include "table/column.hpp"
#include "table/text_index.hpp"

namespace ks::detail {

/// How far typing has gone: every cell missing so far, every cell an integer, every cell a
/// number or missing, texts; `mixed` when a text came after numbers, whose original texts are
/// gone, so the file must be read again with that column kept as text from the start.
enum class CellKind : uint8_t { unknown, integer, real, text, mixed };

/// The cells of one column within one block, typed as if the block were the whole file. A column
/// is integer while every cell is a whole number, real once a cell is missing or not whole, text
/// once a cell is not a number at all. Storage is kept between blocks. A column that is not
/// stored is only typed, by its sketch.
class ColumnPiece {
  public:
    static constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

    /// Starts a block whose fields lie in `data` (unless unquoted); storage is reserved for `rows`
    /// records (0: as the storage grows). `keep` below Keep::values leaves the cells unstored,
    /// marking those equal to `option` when given (see SketchPiece).
    void reset(bool text_from_start, Keep keep, const Value* option, std::string_view data,
               size_t rows);
    /// Neither stores nor types the cells of this block: for a column that a sink does not read.
    void ignore() { ignored_ = true; }
    /// Frees the storage; the piece must be reset before it is used again.
    void release() { *this = ColumnPiece(); }

    /// `field` must be readable for 8 bytes from its start (see read_cell).
    void add(std::string_view field) {
        if (!stored_) {
            if (!ignored_) sketch_.add(field);
            return;
        }
        if (kind_ == CellKind::text) {
            codes_.push_back(is_missing_text(field) ? -1 : intern(field));
            return;
        }
        int64_t i;
        double r;
        switch (read_cell(field, i, r)) {
            case CellType::integer:
                add_integer(i);
                break;
            case CellType::missing:
                add_missing();
                break;
            case CellType::real:
                if (!std::isfinite(r)) [[unlikely]]
                    note_non_number(field);
                if (kind_ == CellKind::integer || kind_ == CellKind::unknown) become_real();
                if (kind_ == CellKind::real) reals_.push_back(r);
                break;
            case CellType::text:
                add_text(field);
                break;
        }
    }

    void add_missing() {
        if (!stored_) {
            if (!ignored_) sketch_.add_missing();
            return;
        }
        switch (kind_) {
            case CellKind::unknown:
                ++leading_missing_;
                break;
            case CellKind::integer:
                become_real();
                reals_.push_back(nan_value);
                break;
            case CellKind::real:
                reals_.push_back(nan_value);
                break;
            case CellKind::text:
                codes_.push_back(-1);
                break;
            case CellKind::mixed:
                break;
        }
    }

    /// The typing of a column that is not stored.
    const SketchPiece& sketch() const { return sketch_; }
    CellKind kind() const { return kind_; }
    size_t leading_missing() const { return leading_missing_; }
    const std::vector<int64_t>& ints() const { return ints_; }
    int64_t min() const { return min_; }
    int64_t max() const { return max_; }
    const std::vector<double>& reals() const { return reals_; }
    /// Codes into texts(), -1 for missing.
    const std::vector<int32_t>& codes() const { return codes_; }
    size_t text_count() const { return spans_.size(); }
    std::string_view text(size_t code) const {
        return std::string_view(arena_.data() + spans_[code].first, spans_[code].second);
    }

    /// The block's first cell that is neither missing nor a finite number, and for a column that
    /// is not stored the number of them; a piece that meets its first one adds its note to
    /// `waiting` (see NonNumberNote).
    void report_non_numbers_to(std::vector<NonNumberNote*>* waiting) {
        non_numbers_.reset(waiting);
    }
    const NonNumberNote& non_numbers() const { return non_numbers_; }

  private:
    void add_integer(int64_t v) {
        switch (kind_) {
            case CellKind::integer:
                ints_.push_back(v);
                if (v < min_) min_ = v;
                if (v > max_) max_ = v;
                break;
            case CellKind::unknown:
                if (leading_missing_ == 0) {
                    kind_ = CellKind::integer;
                    // Sized when the first cell shows the kind: a column of texts or reals
                    // never writes integers.
                    ints_.reserve(expected_rows_);
                    ints_.push_back(v);
                    min_ = max_ = v;
                } else {
                    become_real();
                    // int64 to double rounds to nearest, as reading the digits as a real would.
                    reals_.push_back(static_cast<double>(v));
                }
                break;
            case CellKind::real:
                reals_.push_back(static_cast<double>(v));
                break;
            default:
                break;  // mixed
        }
    }
    void add_text(std::string_view field);
    void become_real();
    int32_t intern(std::string_view field);
    void note_non_number(std::string_view field);

    bool stored_ = true;
    bool ignored_ = false;
    SketchPiece sketch_;
    CellKind kind_ = CellKind::unknown;
    size_t expected_rows_ = 0;
    size_t leading_missing_ = 0;  // cells seen while the kind was still unknown
    std::vector<int64_t> ints_;
    int64_t min_ = 0, max_ = 0;
    std::vector<double> reals_;
    std::vector<int32_t> codes_;
    // The block's distinct texts in order of first appearance, copied out of the block.
    std::vector<char> arena_;
    std::vector<std::pair<size_t, size_t>> spans_;
    TextIndex index_;
    NonNumberNote non_numbers_;
};

/// Joins the pieces of one column in file order into the finished column. The result is the
/// same as typing the whole column at once: text codes follow first appearance in the file.
class ColumnMerger {
  public:
    /// Keeps `keep` of the column: below Keep::values, only its sketch, with the rows equal to
    /// `option` when given.
    explicit ColumnMerger(Keep keep = Keep::values, std::optional<HeldValue> option = {})
        : stored_(keep == Keep::values),
          sketch_(keep >= Keep::missing_cells, keep == Keep::rows_equal ? option : std::nullopt) {}
    /// Lets the storage be sized once for about `rows` cells.
    void expect_rows(size_t rows);
    void merge(const ColumnPiece& piece);
    /// A text met after numbers, or numbers after texts: the file must be read again with this
    /// column as text.
    bool mixed() const { return kind_ == CellKind::mixed; }
    /// The finished column; a column of only missing cells is real, one without cells is text.
    Column finish(std::string name);

  private:
    void become_real();
    void become_text();
    void append_missing_codes(size_t n);
    void make_room_for_reals(size_t more);
    void reserve_reals(size_t n);
    void add_codes(const ColumnPiece& piece);
    void drop_storage();

    bool stored_;
    Sketch sketch_;
    CellKind kind_ = CellKind::unknown;
    size_t leading_missing_ = 0;
    size_t expected_rows_ = 0;
    // The storage of the column being built, handed over whole to the finished column.
    NarrowInts ints_;  // integers, or text codes
    std::vector<double> reals_;
    TextDictionary dictionary_;
    std::vector<int32_t> remap_;  // block text code to column text code
};

}  // namespace ks::detail
