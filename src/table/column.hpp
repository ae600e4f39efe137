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

    const std::string& name() const { return name_; }
    ColumnType type() const { return type_; }
    size_t size() const { return type_ == ColumnType::real ? reals_.size() : ints_.size(); }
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

    /// The code of `text` in a text column; -1 when no cell holds it or the column holds numbers.
    int64_t find(std::string_view text) const;
    /// The number of distinct texts of a text column (0 for a number column); codes run from 0
    /// up to it, in order of first appearance.
    size_t text_count() const { return dictionary_.size(); }
    /// The text of a code below text_count().
    std::string_view text(size_t code) const { return dictionary_[code]; }

    /// The column's first cell in file order that is neither missing nor a finite number (a
    /// text, or a decimal too large for a double); nothing when there is none.
    const std::optional<CellAtLine>& first_non_number() const { return first_non_number_; }
    /// Recorded by the loader, which alone sees the lines.
    void note_first_non_number(std::optional<CellAtLine> cell) {
        first_non_number_ = std::move(cell);
    }

  private:
    std::string name_;
    ColumnType type_ = ColumnType::text;
    NarrowInts ints_;            // integer values, or text codes
    std::vector<double> reals_;  // real values
    TextDictionary dictionary_;  // texts of a text column
    std::optional<CellAtLine> first_non_number_;
};

template <class F>
bool Column::visit_numbers(F&& f) const {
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
    if (type_ != ColumnType::text) return false;
    ints_.visit([&](const auto* codes, size_t n) { f(std::span(codes, n)); });
    return true;
}

}  // namespace ks
