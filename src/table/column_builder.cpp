// Streaming typing of one column.
#include "table/column_builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "table/cell_parse.hpp"

namespace ks::detail {

namespace {
// Settles a column's type while its cells arrive one by one. The state starts as unknown, or as
// text on request, and may move from unknown to any other or from integer to real; nothing leaves
// text. A text met after a number throws ColumnNeedsText, so that the caller can start over.
// Integers and text codes share one store, reals have another, and missing cells ahead of the
// first value are only counted until the type is known. The last call must be finish, as it moves
// the column out.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
}

ColumnBuilder::ColumnBuilder(size_t position, bool text_from_start)
    : position_(position), state_(text_from_start ? State::text : State::unknown) {}

void ColumnBuilder::add_missing() {
    switch (state_) {
        case State::unknown: ++leading_missing_; break;
        case State::integer:
            // The integers stored so far are converted first: 1, 2 and a missing cell become 1.0,
            // 2.0 and not-a-number.
            become_real();
            column_.reals.push_back(nan_value);
            break;
        case State::real: column_.reals.push_back(nan_value); break;
        case State::text: column_.ints.push_back(Column::missing_code); break;
    }
}

void ColumnBuilder::add(std::string_view field) {
    if (state_ == State::text) {
        column_.ints.push_back(is_missing_text(field) ? Column::missing_code
                                                      : column_.dictionary.intern(field));
        return;
    }
    if (is_missing_text(field)) {
        add_missing();
        return;
    }
    if (const auto i = parse_integer(field)) {
        if (state_ == State::integer) {
            column_.ints.push_back(*i);
        } else if (state_ == State::real) {
            // int64 to double rounds to nearest, as reading the digits as a real would.
            column_.reals.push_back(static_cast<double>(*i));
        } else if (leading_missing_ == 0) {
            state_ = State::integer;
            column_.ints.push_back(*i);
        } else {
            // Missing cells came first, so the column cannot be integer: two of them and then 7
            // give two not-a-numbers and 7.0.
            become_real();
            column_.reals.push_back(static_cast<double>(*i));
        }
        return;
    }
    if (const auto r = parse_real(field)) {
        if (state_ != State::real) become_real();
        column_.reals.push_back(*r);
        return;
    }
    // In the unknown state only missing cells have been counted, and those can still be written as
    // text codes.
    if (state_ != State::unknown) throw ColumnNeedsText{position_};
    become_text();
    column_.ints.push_back(column_.dictionary.intern(field));
}

void ColumnBuilder::become_real() {
    std::vector<double> reals;
    // The larger of the two is enough, as missing cells are counted only while no integer is
    // stored. The one extra place is for the cell that add or add_missing pushes next.
    reals.reserve(std::max(column_.ints.size(), leading_missing_) + 1);
    reals.assign(leading_missing_, nan_value);
    leading_missing_ = 0;
    const size_t n = column_.ints.size();
    for (size_t i = 0; i < n; ++i) reals.push_back(static_cast<double>(column_.ints[i]));
    column_.ints = NarrowInts();
    column_.reals = std::move(reals);
    state_ = State::real;
}

void ColumnBuilder::become_text() {
    for (size_t i = 0; i < leading_missing_; ++i) column_.ints.push_back(Column::missing_code);
    leading_missing_ = 0;
    state_ = State::text;
}

Column ColumnBuilder::finish(std::string name) {
    if (state_ == State::unknown) {
        if (leading_missing_ > 0) become_real();
        else state_ = State::text;
    }
    column_.type = state_ == State::integer ? ColumnType::integer
                   : state_ == State::real  ? ColumnType::real
                                            : ColumnType::text;
    column_.name = std::move(name);
    return std::move(column_);
}

}  // namespace ks::detail
