// Typed columns and the text dictionary behind text columns.
#include "table/column.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "error.hpp"
#include "io/escape_text.hpp"
#include "table/text_index.hpp"

namespace ks {

// Stores the cells of a table column by type, and the distinct texts that text columns refer to by
// code. `TextDictionary` gives each new text the next code, copies its characters into a block and
// hands out views into it. `Column` is built through its `of_` functions and then read by row. A
// column may hold just its first and last cells; its readers then answer from what was kept or
// throw `InternalError`, so a gap can't pass for data.
TextDictionary::TextDictionary() = default;
// These members are defined here because destroying the `unique_ptr` to `TextIndex` needs the
// complete type, which the header just declares.
TextDictionary::TextDictionary(TextDictionary&&) noexcept = default;
TextDictionary& TextDictionary::operator=(TextDictionary&&) noexcept = default;
TextDictionary::~TextDictionary() = default;

uint32_t TextDictionary::intern(std::string_view text) {
    // Number columns never intern: their dictionary costs no index.
    if (!index_) index_ = std::make_unique<detail::TextIndex>();
    const uint64_t hash = detail::hash_text(text);
    const auto text_of = [this](uint32_t code) { return texts_[code]; };
    bool added = false;
    // A code is the text's position in `texts_`. The index records the code before the text is
    // appended below, so both steps must happen in the same call or later codes would name the
    // wrong texts.
    const auto next = static_cast<uint32_t>(texts_.size());
    const uint32_t code = index_->intern(text, hash, next, text_of, added);
    if (!added) return code;
    // Blocks are never resized, as that would move characters that views point to; the rest of a
    // full block stays unused. With 65,530 of 65,536 bytes taken, a text of 10 opens a new block.
    if (block_used_ + text.size() > block_size_) {
        // Large blocks keep the texts of a column together; an oversized text gets its own.
        block_size_ = std::max<size_t>(size_t{1} << 16, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
        block_used_ = 0;
    }
    char* at = blocks_.back().get() + block_used_;
    // An empty view may have a null pointer, which `memcpy` must not be given even for 0 bytes.
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    block_used_ += text.size();
    texts_.emplace_back(at, text.size());
    return code;
}

void TextDictionary::reserve(size_t n) {
    if (!index_) index_ = std::make_unique<detail::TextIndex>();
    texts_.reserve(n);
    index_->reserve(n, [this](uint32_t code) { return texts_[code]; });
}

int64_t TextDictionary::find(std::string_view text) const {
    if (!index_) return -1;
    return index_->find(text, detail::hash_text(text),
                        [this](uint32_t code) { return texts_[code]; });
}

Column Column::of_integers(std::string name, NarrowInts values) {
    Column c;
    c.name_ = std::move(name);
    c.type_ = ColumnType::integer;
    c.ints_ = std::move(values);
    return c;
}

Column Column::of_reals(std::string name, std::vector<double> values) {
    Column c;
    c.name_ = std::move(name);
    c.type_ = ColumnType::real;
    c.reals_ = std::move(values);
    return c;
}

Column Column::of_texts(std::string name, NarrowInts codes, TextDictionary dictionary) {
    Column c;
    c.name_ = std::move(name);
    c.type_ = ColumnType::text;
    c.ints_ = std::move(codes);
    c.dictionary_ = std::move(dictionary);
    return c;
}

Column Column::of_ends(Column ends, size_t rows, size_t head, RowBits missing,
                       std::optional<HeldValue> option, RowBits equal) {
    // Takes over the name, type, held cells and dictionary of `ends`; clearing `stored_` then
    // makes `size` and `slot` use the figures below. With 1000 rows, a head of 10 and 15 held
    // cells, the tail is rows 995 to 999, and row 997 is held at 10 + 2 = 12.
    Column c = std::move(ends);
    c.stored_ = false;
    c.rows_ = rows;
    c.head_ = head;
    c.missing_ = std::move(missing);
    c.option_ = std::move(option);
    c.equal_ = std::move(equal);
    return c;
}

const RowBits* Column::rows_equal(const Value& option) const {
    // A null result tells the caller to compare the cells itself; it doesn't mean that no row
    // matches.
    if (stored_) return nullptr;
    // NaN differs from itself in C++, so two NaN values are matched explicitly.
    const auto same = [](const Value& a, const Value& b) {
        return a.kind == b.kind && a.integer == b.integer && a.text == b.text &&
               (a.real == b.real || (std::isnan(a.real) && std::isnan(b.real)));
    };
    if (!option_ || !same(option_->value(), option))
        throw InternalError("the column \"" + escape_text(name_) +
                            "\" was not kept by the load, yet a query compares its cells with a "
                            "value it was not loaded for");
    return &equal_;
}

void Column::throw_not_stored() const {
    throw InternalError("the column \"" + escape_text(name_) +
                        "\" was not kept by the load, yet a query reads its cells");
}

void Column::throw_row_not_kept(size_t row) const {
    throw InternalError("the column \"" + escape_text(name_) + "\" was not kept by the load, yet " +
                        "a query reads its row " + std::to_string(row));
}

bool Column::is_missing(size_t row) const {
    if (type_ == ColumnType::integer) return false;
    // This must come before `slot`: the kept bits are numbered by the table's row, whereas `slot`
    // turns `row` into a position among the held cells. Without kept bits, a middle row makes
    // `slot` throw.
    if (!stored_ && !missing_.empty()) return missing_.test(row);
    row = slot(row);
    if (type_ == ColumnType::real) return std::isnan(reals_[row]);
    return ints_[row] == missing_code;
}

Value Column::value_at(size_t row) const {
    row = slot(row);
    switch (type_) {
        case ColumnType::integer:
            return Value::of_integer(ints_[row]);
        case ColumnType::real:
            return std::isnan(reals_[row]) ? Value::missing() : Value::of_real(reals_[row]);
        default: {
            const int64_t code = ints_[row];
            // Tested before the cast, since -1 as a `size_t` would be a huge index.
            return code == missing_code ? Value::missing()
                                        : Value::of_text(dictionary_[static_cast<size_t>(code)]);
        }
    }
}

int64_t Column::find(std::string_view text) const {
    // Comes before the type test, so a column that isn't stored throws even when it holds numbers,
    // rather than answering -1 as if the text were absent.
    require_stored();
    return type_ == ColumnType::text ? dictionary_.find(text) : -1;
}

}  // namespace ks
