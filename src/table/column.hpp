// A typed column of the connection table, stored narrowly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/narrow_ints.hpp"
#include "table/row_bits.hpp"
#include "table/value.hpp"

namespace ks {

namespace detail {
class TextIndex;
}  // namespace detail

enum class ColumnType : uint8_t { integer, real, text };

/// One cell as the data file holds it: the line of its record, counted from 1 as every message
/// counts lines, and its text as read (unquoted, not escaped).
struct CellAtLine {
    uint64_t line = 0;
    std::string text;
};

/// Distinct texts of a text column, in order of first appearance, with their characters kept in
/// large blocks so that views stay valid for the life of the table.
class TextDictionary {
  public:
    TextDictionary();
    TextDictionary(TextDictionary&&) noexcept;
    TextDictionary& operator=(TextDictionary&&) noexcept;
    ~TextDictionary();

    /// Returns the code of `text`, adding it when new.
    uint32_t intern(std::string_view text);
    /// Room for `n` distinct texts in all.
    void reserve(size_t n);
    /// The code of `text`, or -1 when the column never holds it.
    int64_t find(std::string_view text) const;
    std::string_view operator[](size_t code) const { return texts_[code]; }
    size_t size() const { return texts_.size(); }

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t block_used_ = 0;
    size_t block_size_ = 0;
    std::vector<std::string_view> texts_;
    // Held by pointer so that the index stays out of this header; it is only touched once per
    // distinct text of a block while loading.
    std::unique_ptr<detail::TextIndex> index_;
};

/// One column: integers (never missing), reals (NaN where missing) or texts (dictionary codes,
/// `missing_code` where missing). Built once by the loader, read-only afterwards.
///
/// A column the load did not store keeps its type, its size and the cells of the rows at its
/// ends (kept_all_rows_up_to, kept_end_rows), and, when asked, which of its cells are missing and
/// which equal one value. Reading any other cell of it (value_at or is_missing of a middle row,
/// visit_numbers, visit_codes, find, text_count, text, rows_equal of another value) is a fault
/// of the program and throws InternalError: such a column never reads as an empty one.
class Column {
  public:
    static constexpr int64_t missing_code = -1;

    /// An empty text column without a name.
    Column() = default;
    /// A column of integers; takes the values over without copying them.
    static Column of_integers(std::string name, NarrowInts values);
    /// A column of reals, NaN where a cell is missing; takes the values over.
    static Column of_reals(std::string name, std::vector<double> values);
    /// A column of texts: one code per row into `dictionary`, `missing_code` where missing.
    static Column of_texts(std::string name, NarrowInts codes, TextDictionary dictionary);
    /// A column of `rows` rows that is not stored, from `ends`: a column of its type holding its
    /// first `head` cells, then its last cells. `missing`, when not empty, holds the rows whose
    /// cell is missing; `equal`, when `option` is given, the rows whose cell equals it.
    static Column of_ends(Column ends, size_t rows, size_t head, RowBits missing,
                          std::optional<HeldValue> option, RowBits equal);

    const std::string& name() const { return name_; }
    ColumnType type() const { return type_; }
    size_t size() const {
        if (!stored_) return rows_;
        return type_ == ColumnType::real ? reals_.size() : ints_.size();
    }
    /// Whether the cell of `row` is missing; a column that is not stored tells it of every row
    /// only when it was loaded with its missing cells.
    bool is_missing(size_t row) const;
    Value value_at(size_t row) const;

    /// Calls f(values) once with every cell of a number column as a std::span<const T>: T is the
    /// stored integer type (int8_t to int64_t) of an integer column, double (NaN where missing)
    /// of a real column, so that hot loops run without a type test per cell. Returns whether f
    /// was called: a text column calls nothing.
    template <class F>
    bool visit_numbers(F&& f) const;
    /// Calls f(codes) once with the codes of a text column as a std::span<const T> of a signed
    /// integer type, `missing_code` where missing. Returns whether f was called.
    template <class F>
    bool visit_codes(F&& f) const;

    /// Nothing for a stored column; for one that is not stored, the rows whose cell equals
    /// `option` as a row selection compares them (values_equal), which the load kept.
    const RowBits* rows_equal(const Value& option) const;

    /// The code of `text` in a text column; -1 when no cell holds it or the column holds numbers.
    int64_t find(std::string_view text) const;
    /// The number of distinct texts of a text column (0 for a number column); codes run from 0
    /// up to it, in order of first appearance.
    size_t text_count() const {
        require_stored();
        return dictionary_.size();
    }
    /// The text of a code below text_count().
    std::string_view text(size_t code) const {
        require_stored();
        return dictionary_[code];
    }

    /// The column's first cell in file order that is neither missing nor a finite number (a
    /// text, or a decimal too large for a double); nothing when there is none.
    const std::optional<CellAtLine>& first_non_number() const { return first_non_number_; }
    /// For a column that is not stored, how many such cells it has, as the load counted them
    /// (the load counts them only in a column compared with a number); a stored column counts
    /// them from its cells.
    int64_t counted_non_numbers() const { return counted_non_numbers_; }
    /// Whether every cell is held, rather than only the ends and what the load was asked for.
    bool stored() const { return stored_; }
    /// Recorded by the loader, which alone sees the lines.
    void note_non_numbers(std::optional<CellAtLine> first, int64_t counted) {
        first_non_number_ = std::move(first);
        counted_non_numbers_ = counted;
    }

  private:
    /// Throws InternalError for a column that is not stored.
    void require_stored() const {
        if (!stored_) throw_not_stored();
    }
    [[noreturn]] void throw_not_stored() const;
    /// Where the cell of `row` is held; throws InternalError for a row that was not kept.
    size_t slot(size_t row) const {
        if (stored_) return row;
        if (row < head_) return row;
        const size_t tail = size_of_held() - head_;
        if (row < rows_ && row >= rows_ - tail) return head_ + (row - (rows_ - tail));
        throw_row_not_kept(row);
    }
    size_t size_of_held() const { return type_ == ColumnType::real ? reals_.size() : ints_.size(); }
    [[noreturn]] void throw_row_not_kept(size_t row) const;

    std::string name_;
    ColumnType type_ = ColumnType::text;
    NarrowInts ints_;            // integer values, or text codes
    std::vector<double> reals_;  // real values
    TextDictionary dictionary_;  // texts of a text column
    // A column that is not stored holds only its ends: rows [0, head_) and the last ones.
    bool stored_ = true;
    size_t rows_ = 0;
    size_t head_ = 0;
    RowBits missing_;                  // empty unless the missing cells were kept
    std::optional<HeldValue> option_;  // the value whose rows were kept, if any
    RowBits equal_;
    std::optional<CellAtLine> first_non_number_;
    int64_t counted_non_numbers_ = 0;
};

template <class F>
bool Column::visit_numbers(F&& f) const {
    require_stored();
    if (type_ == ColumnType::integer) {
        ints_.visit([&](const auto* values, size_t n) { f(std::span(values, n)); });
        return true;
    }
    if (type_ == ColumnType::real) {
        f(std::span<const double>(reals_));
        return true;
    }
    return false;
}

template <class F>
bool Column::visit_codes(F&& f) const {
    require_stored();
    if (type_ != ColumnType::text) return false;
    ints_.visit([&](const auto* codes, size_t n) { f(std::span(codes, n)); });
    return true;
}

}  // namespace ks
