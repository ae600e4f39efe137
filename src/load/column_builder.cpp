// Typing of column pieces and their joining in file order.
#include "load/column_builder.hpp"

#include <algorithm>

#include "load/finite_number.hpp"

namespace ks::detail {

// Gives each column one type and collects its cells in two stages. A ColumnPiece gathers the cells
// of one block, and a ColumnMerger appends the pieces in file order, so merging out of order would
// scramble the rows. Both start as unknown and only count missing cells until a value settles the
// kind. Integers turn into reals when a missing cell or a real joins them, while numbers meeting
// texts make the column mixed, a state merging never leaves. Columns whose values are not kept
// bypass all this and go through a sketch.
void ColumnPiece::reset(bool text_from_start, Keep keep, const Value* option, std::string_view data,
                        size_t rows) {
    stored_ = keep == Keep::values;
    ignored_ = false;
    if (!stored_) {
        sketch_.reset(keep >= Keep::missing_cells, keep == Keep::rows_equal ? option : nullptr,
                      data.data(), data.size(), &non_numbers_);
        return;
    }
    kind_ = text_from_start ? CellKind::text : CellKind::unknown;
    // Storage sized once for the block: a vector grown by doubling writes to about twice the
    // memory it ends with, and fresh memory costs a page fault per page.
    expected_rows_ = rows;
    if (text_from_start) codes_.reserve(rows);
    leading_missing_ = 0;
    ints_.clear();
    min_ = max_ = 0;
    reals_.clear();
    codes_.clear();
    // Each newly interned text adds a span, so empty spans mean that the arena and the index are
    // empty too.
    if (!spans_.empty()) {
        arena_.clear();
        spans_.clear();
        index_.clear();
    }
}

// Takes the first text of a piece. A piece that is already text must not come here, as it would
// turn mixed.
void ColumnPiece::add_text(std::string_view field) {
    if (kind_ != CellKind::unknown) {
        // Numbers came first: their texts are gone.
        kind_ = CellKind::mixed;
        ints_.clear();
        reals_.clear();
        return;
    }
    kind_ = CellKind::text;
    codes_.reserve(expected_rows_);
    // The rows so far were all missing and get code -1: two missing cells and then "abc" give -1,
    // -1, 0.
    codes_.assign(leading_missing_, -1);
    leading_missing_ = 0;
    codes_.push_back(intern(field));
}

// Integers have no missing value, so reals with NaN take over. Whole numbers beyond 2^53 may be
// rounded by the conversion.
void ColumnPiece::become_real() {
    reals_.clear();
    reals_.reserve(std::max({ints_.size(), leading_missing_ + 1, expected_rows_}));
    reals_.assign(leading_missing_, nan_value);
    leading_missing_ = 0;
    for (const int64_t v : ints_)
        reals_.push_back(static_cast<double>(v));
    ints_.clear();
    kind_ = CellKind::real;
}

int32_t ColumnPiece::intern(std::string_view field) {
    const uint64_t hash = hash_text(field);
    bool added = false;
    const auto code = index_.intern(
        field, hash, static_cast<uint32_t>(spans_.size()), [this](uint32_t c) { return text(c); },
        added);
    if (added) {
        // The span is recorded before the bytes are added, while the arena's size is still the
        // text's start. Spans hold offsets because the arena may move as it grows: "ab" and then
        // "cde" give (0, 2) and (2, 3).
        spans_.emplace_back(arena_.size(), field.size());
        arena_.insert(arena_.end(), field.begin(), field.end());
        // A cell's first appearance in the block comes with a new distinct text, so only those
        // need reading; once one is not a number, none does.
        if (!non_numbers_.first() && !finite_number(field)) note_non_number(field);
    }
    return static_cast<int32_t>(code);
}

void ColumnPiece::note_non_number(std::string_view field) {
    // A stored column counts them again from its cells when asked.
    if (!non_numbers_.first()) non_numbers_.note(field);
}

void ColumnMerger::expect_rows(size_t rows) {
    if (!stored_) return;
    expected_rows_ = rows;
    // A text column keeps its codes in ints_ too. While the kind is unknown nothing is reserved;
    // the expected count is used once the kind is settled.
    if (kind_ == CellKind::integer || kind_ == CellKind::text) ints_.reserve(rows);
    if (kind_ == CellKind::real) reserve_reals(rows);
}

void ColumnMerger::reserve_reals(size_t n) {
    if (n <= reals_.capacity()) return;
    reals_.reserve(n);
    advise_huge_pages(reals_.data(), reals_.capacity() * sizeof(double));
}

void ColumnMerger::merge(const ColumnPiece& piece) {
    if (!stored_) {
        sketch_.merge(piece.sketch());
        return;
    }
    if (kind_ == CellKind::mixed) return;
    const CellKind other = piece.kind();
    if (other == CellKind::mixed) {
        kind_ = CellKind::mixed;
        drop_storage();
        return;
    }
    if (other == CellKind::unknown) {
        // Counting these rows as a merge would needlessly turn an integer column into reals.
        if (piece.leading_missing() == 0) return;  // a block without rows
        switch (kind_) {
            case CellKind::unknown:
                leading_missing_ += piece.leading_missing();
                break;
            // Integers 1, 2 followed by a block of three missing cells become 1.0, 2.0, NaN, NaN,
            // NaN.
            case CellKind::integer:
                become_real();
                [[fallthrough]];
            case CellKind::real:
                make_room_for_reals(piece.leading_missing());
                reals_.insert(reals_.end(), piece.leading_missing(), ColumnPiece::nan_value);
                break;
            case CellKind::text:
                append_missing_codes(piece.leading_missing());
                break;
            default:
                break;
        }
        return;
    }
    const bool piece_numbers = other == CellKind::integer || other == CellKind::real;
    const bool have_numbers = kind_ == CellKind::integer || kind_ == CellKind::real;
    if ((piece_numbers && kind_ == CellKind::text) || (other == CellKind::text && have_numbers)) {
        kind_ = CellKind::mixed;
        drop_storage();
        return;
    }
    if (other == CellKind::text) {
        if (kind_ == CellKind::unknown) become_text();
        add_codes(piece);
        return;
    }
    if (kind_ == CellKind::unknown) {
        // Missing cells counted earlier need NaN, so even a piece of integers then starts a column
        // of reals.
        if (other == CellKind::integer && leading_missing_ == 0) {
            kind_ = CellKind::integer;
            ints_.reserve(expected_rows_);
        } else {
            become_real();
        }
    } else if (kind_ == CellKind::integer && other == CellKind::real) {
        become_real();
    }
    // The piece holds integers as well here, since a piece of reals has just converted the column.
    if (kind_ == CellKind::integer) {
        const int64_t* values = piece.ints().data();
        ints_.append(piece.ints().size(), piece.min(), piece.max(),
                     [values](size_t i) { return values[i]; });
        return;
    }
    if (other == CellKind::integer) {
        make_room_for_reals(piece.ints().size());
        for (const int64_t v : piece.ints())
            reals_.push_back(static_cast<double>(v));
    } else {
        make_room_for_reals(piece.reals().size());
        reals_.insert(reals_.end(), piece.reals().begin(), piece.reals().end());
    }
}

// Grows by at least half, so that many small pieces do not each copy the column. Going through
// reserve_reals, rather than letting insert grow the vector, gives the new storage its huge page
// advice.
void ColumnMerger::make_room_for_reals(size_t more) {
    const size_t needed = reals_.size() + more;
    if (needed <= reals_.capacity()) return;
    reserve_reals(std::max({needed, expected_rows_, reals_.capacity() + reals_.capacity() / 2}));
}

void ColumnMerger::become_real() {
    // Leading missing cells, then the integers so far; the reals are empty until now.
    reserve_reals(std::max(expected_rows_, leading_missing_ + ints_.size()));
    reals_.assign(leading_missing_, ColumnPiece::nan_value);
    // Leading missing cells and integers never occur together, because a column becomes integer
    // only when that count is 0.
    ints_.visit([&](const auto* values, size_t count) {
        for (size_t i = 0; i < count; ++i)
            reals_.push_back(static_cast<double>(values[i]));
    });
    leading_missing_ = 0;
    ints_ = NarrowInts();
    kind_ = CellKind::real;
}

void ColumnMerger::become_text() {
    ints_.reserve(expected_rows_);
    append_missing_codes(leading_missing_);
    leading_missing_ = 0;
    kind_ = CellKind::text;
}

void ColumnMerger::append_missing_codes(size_t n) {
    constexpr int64_t missing = Column::missing_code;
    ints_.append(n, missing, missing, [](size_t) { return missing; });
}

// Piece codes count from 0 in each block, so they are translated to the column's dictionary. With
// "a", "b" already at 0, 1, a piece with texts "b", "c" gets the remap 1, 2, and its codes 0, -1,
// 1 are appended as 1, -1, 2.
void ColumnMerger::add_codes(const ColumnPiece& piece) {
    // The first block's texts are most of a column's, often all: the dictionary takes them
    // without growing step by step.
    if (dictionary_.size() == 0) dictionary_.reserve(piece.text_count());
    remap_.resize(piece.text_count());
    for (size_t c = 0; c < piece.text_count(); ++c)
        remap_[c] = static_cast<int32_t>(dictionary_.intern(piece.text(c)));
    const int32_t* codes = piece.codes().data();
    const int32_t* remap = remap_.data();
    // Taken after the interning, which may have added texts, so that the bound covers every
    // remapped code.
    const int64_t hi = static_cast<int64_t>(dictionary_.size()) - 1;
    ints_.append(piece.codes().size(), -1, hi, [codes, remap](size_t i) {
        const int32_t c = codes[i];
        return int64_t{c < 0 ? -1 : remap[c]};
    });
}

void ColumnMerger::drop_storage() {
    ints_ = NarrowInts();
    // Assigning an empty vector gives the memory back; clear() would keep the capacity.
    reals_ = std::vector<double>();
    dictionary_ = TextDictionary();
}

// Moves the storage out, so it is for one call at the end. A mixed column must not come here, as
// its cells have been dropped.
Column ColumnMerger::finish(std::string name) {
    if (!stored_) return sketch_.finish(std::move(name));
    if (kind_ == CellKind::unknown) {
        // A column with only missing cells becomes reals, all NaN; one without rows becomes an
        // empty text column.
        if (leading_missing_ > 0)
            become_real();
        else
            kind_ = CellKind::text;
    }
    switch (kind_) {
        case CellKind::integer:
            return Column::of_integers(std::move(name), std::move(ints_));
        case CellKind::real:
            return Column::of_reals(std::move(name), std::move(reals_));
        default:
            return Column::of_texts(std::move(name), std::move(ints_), std::move(dictionary_));
    }
}

}  // namespace ks::detail
