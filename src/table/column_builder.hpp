// Builds one column while the data file streams past, settling its type as cells arrive.
#pragma once

#include <cstddef>
#include <string_view>

#include "table/column.hpp"

namespace ks::detail {

/// Thrown when a column that already holds numbers meets a text: the numbers' original texts are
/// gone, so the file is read again with that column kept as text from the start.
struct ColumnNeedsText {
    size_t position;
};

/// A column is integer while every cell is a whole number, real once a cell is missing or not
/// whole, text once a cell is not a number at all.
class ColumnBuilder {
public:
    ColumnBuilder(size_t position, bool text_from_start);

    void add(std::string_view field);
    void add_missing();
    /// The finished column; a column of only missing cells is real, one without cells is text.
    Column finish(std::string name);

private:
    enum class State { unknown, integer, real, text };
    void become_real();
    void become_text();

    size_t position_;
    State state_;
    size_t leading_missing_ = 0;  // cells seen while the state was still unknown
    Column column_;
};

}  // namespace ks::detail
