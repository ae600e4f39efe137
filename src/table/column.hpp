// A typed column of the connection table, stored narrowly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/narrow_ints.hpp"
#include "table/text_index.hpp"
#include "table/value.hpp"

namespace ks {

enum class ColumnType : uint8_t { integer, real, text };

/// Distinct texts of a text column, in order of first appearance, with their characters kept in
/// large blocks so that views stay valid for the life of the table.
class TextDictionary {
  public:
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
    detail::TextIndex index_;
};

/// One column: integers (never missing), reals (NaN where missing) or texts (dictionary codes,
/// -1 where missing).
struct Column {
    static constexpr int64_t missing_code = -1;

    std::string name;
    ColumnType type = ColumnType::text;
    NarrowInts ints;            // integer values, or text codes
    std::vector<double> reals;  // real values
    TextDictionary dictionary;  // texts of a text column

    size_t size() const { return type == ColumnType::real ? reals.size() : ints.size(); }
    bool is_missing(size_t row) const;
    Value value_at(size_t row) const;
};

}  // namespace ks
