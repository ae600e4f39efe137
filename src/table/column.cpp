// Typed columns and the text dictionary behind text columns.
#include "table/column.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ks {

uint32_t TextDictionary::intern(std::string_view text) {
    const uint64_t hash = detail::hash_text(text);
    const auto text_of = [this](uint32_t code) { return texts_[code]; };
    bool added = false;
    const auto next = static_cast<uint32_t>(texts_.size());
    const uint32_t code = index_.intern(text, hash, next, text_of, added);
    if (!added) return code;
    if (block_used_ + text.size() > block_size_) {
        // Large blocks keep the texts of a column together; an oversized text gets its own.
        block_size_ = std::max<size_t>(size_t{1} << 16, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
        block_used_ = 0;
    }
    char* at = blocks_.back().get() + block_used_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    block_used_ += text.size();
    texts_.emplace_back(at, text.size());
    return code;
}

void TextDictionary::reserve(size_t n) {
    texts_.reserve(n);
    index_.reserve(n, [this](uint32_t code) { return texts_[code]; });
}

int64_t TextDictionary::find(std::string_view text) const {
    return index_.find(text, detail::hash_text(text),
                       [this](uint32_t code) { return texts_[code]; });
}

bool Column::is_missing(size_t row) const {
    switch (type) {
        case ColumnType::integer:
            return false;
        case ColumnType::real:
            return std::isnan(reals[row]);
        default:
            return ints[row] == missing_code;
    }
}

Value Column::value_at(size_t row) const {
    switch (type) {
        case ColumnType::integer:
            return Value::of_integer(ints[row]);
        case ColumnType::real:
            return std::isnan(reals[row]) ? Value::missing() : Value::of_real(reals[row]);
        default: {
            const int64_t code = ints[row];
            return code == missing_code ? Value::missing()
                                        : Value::of_text(dictionary[static_cast<size_t>(code)]);
        }
    }
}

}  // namespace ks
