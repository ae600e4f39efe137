// The distinct clients or addresses of every table read.
#include "usage/text_ids.hpp"

#include <algorithm>

namespace ks::usage {

uint32_t TextIds::id_of(std::string_view text) {
    const auto [at, added] =
        ids_.try_emplace(std::string(text), static_cast<uint32_t>(texts_.size()));
    if (added) {
        texts_.emplace_back(text);
        kept_.push_back(std::find(selected_.begin(), selected_.end(), text) != selected_.end());
    }
    return at->second;
}

}  // namespace ks::usage
