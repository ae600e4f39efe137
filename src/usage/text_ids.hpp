// The distinct clients or addresses of every table read, numbered once for all of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ks::usage {

/// Distinct texts of a text key (clients or addresses) across every table, numbered densely in
/// order of first appearance.
class TextIds {
  public:
    /// `selected`: the texts a filter keeps (empty keeps all).
    explicit TextIds(std::vector<std::string> selected) : selected_(std::move(selected)) {}
    /// The id of `text`, added when new.
    uint32_t id_of(std::string_view text);
    const std::string& text(uint32_t id) const { return texts_[id]; }
    /// The number of ids given so far.
    size_t size() const { return texts_.size(); }
    /// Whether the filter keeps the text of `id`.
    bool kept(uint32_t id) const { return kept_[id] != 0; }
    bool filters() const { return !selected_.empty(); }
    /// Whether the filter keeps each id, by id.
    const uint8_t* kept_flags() const { return kept_.data(); }
    /// Whether the filter keeps `text`, whether it has an id or not.
    bool selects(std::string_view text) const {
        return std::find(selected_.begin(), selected_.end(), text) != selected_.end();
    }

  private:
    std::vector<std::string> selected_;
    std::unordered_map<std::string, uint32_t> ids_;
    std::vector<std::string> texts_;
    std::vector<uint8_t> kept_;
};

}  // namespace ks::usage
