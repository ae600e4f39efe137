// A block's texts of a client or address column.
#include "usage/piece_texts.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "load/cell_parse.hpp"

namespace ks::usage {

bool holds_text(const detail::ColumnPiece& piece) {
    // cell_type reads a field 8 bytes at a time, past the end of a short text of the block.
    std::string padded;
    for (size_t code = 0; code < piece.text_count(); ++code) {
        const std::string_view text = piece.text(code);
        padded.assign(text);
        padded.append(8, '\0');
        if (detail::cell_type(std::string_view(padded.data(), text.size())) ==
            detail::CellType::text)
            return true;
    }
    return false;
}

std::vector<uint8_t> kept_codes(const detail::ColumnPiece& piece, const TextIds& ids) {
    std::vector<uint8_t> kept(piece.text_count() + 1, 0);
    for (size_t code = 0; code < piece.text_count(); ++code)
        kept[code] = ids.selects(piece.text(code)) ? 1 : 0;
    return kept;
}

std::vector<uint32_t> SharedTextIds::look_up(const detail::ColumnPiece& piece) const {
    std::shared_ptr<const Known> known;
    {
        const std::lock_guard lock(mutex_);
        known = known_;
    }
    std::vector<uint32_t> ids(piece.text_count(), unknown);
    for (size_t code = 0; code < ids.size(); ++code) {
        const auto it = known->find(piece.text(code));
        if (it != known->end()) ids[code] = it->second;
    }
    return ids;
}

void SharedTextIds::complete(const detail::ColumnPiece& piece, std::vector<uint32_t>& ids) {
    const size_t before = ids_.size();
    ids.resize(piece.text_count(), unknown);
    for (size_t code = 0; code < ids.size(); ++code)
        if (ids[code] == unknown) ids[code] = ids_.id_of(piece.text(code));
    if (ids_.size() == before) return;
    // Made anew only when an eighth more texts are known: so the copies cost a few times the
    // texts in all, however many blocks bring new ones, and the texts not copied yet are only
    // numbered here, as without a copy.
    if (ids_.size() - known_size_ < std::max<size_t>(16, known_size_ / 8)) return;
    known_size_ = ids_.size();
    auto known = std::make_shared<Known>();
    known->reserve(ids_.size());
    for (uint32_t id = 0; id < ids_.size(); ++id)
        known->emplace(ids_.text(id), id);
    const std::lock_guard lock(mutex_);
    known_ = std::move(known);
}

}  // namespace ks::usage
