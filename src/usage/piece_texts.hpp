// What a parsed block's texts of a client or address column tell before they are numbered.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "load/column_builder.hpp"
#include "usage/text_ids.hpp"

namespace ks::usage {

/// Whether a piece of a column kept as text holds a text that would make the loaded column text.
bool holds_text(const detail::ColumnPiece& piece);

/// Whether the filter of `ids` keeps each text of `piece`, by the piece's codes. One more than
/// the texts, so that a block without any still has a filter (which keeps none of its rows).
std::vector<uint8_t> kept_codes(const detail::ColumnPiece& piece, const TextIds& ids);

/// The texts of `ids` as the parsing threads look them up: a copy made anew whenever the one
/// thread that numbers texts has added some, so that a block's texts known already (most of
/// them, after the first blocks) are looked up on its own thread and only new ones are left for
/// the numbering thread, which every block waits for in turn.
class SharedTextIds {
  public:
    static constexpr uint32_t unknown = UINT32_MAX;

    explicit SharedTextIds(TextIds& ids) : ids_(ids), known_(std::make_shared<Known>()) {}

    /// On any thread: the id of each text of `piece` known so far, by code; `unknown` for the
    /// others.
    std::vector<uint32_t> look_up(const detail::ColumnPiece& piece) const;
    /// On the numbering thread: the ids of `piece` made whole, its new texts numbered.
    void complete(const detail::ColumnPiece& piece, std::vector<uint32_t>& ids);

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using Known = std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>>;

    TextIds& ids_;
    mutable std::mutex mutex_;  // guards known_, the pointer
    std::shared_ptr<const Known> known_;
    size_t known_size_ = 0;  // texts in known_, read on the numbering thread only
};

}  // namespace ks::usage
