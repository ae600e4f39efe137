// What the parsing threads made of each block of a load, kept until the block is joined.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace ks::usage {

/// The folds of parsed blocks by sequence number: put on the parsing threads, taken on the
/// joining thread in file order.
template <class Folded>
class FoldedBlocks {
  public:
    void put(uint64_t sequence, Folded folded) {
        const std::lock_guard lock(mutex_);
        folded_[sequence] = std::move(folded);
    }
    /// The fold of block `sequence`, forgotten here; nothing unless `stands` (the rows the
    /// block was folded from are the rows that stand for it).
    std::optional<Folded> take(uint64_t sequence, bool stands) {
        const std::lock_guard lock(mutex_);
        const auto it = folded_.find(sequence);
        if (it == folded_.end()) return std::nullopt;
        std::optional<Folded> taken;
        if (stands) taken = std::move(it->second);
        folded_.erase(it);
        return taken;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        folded_.clear();
    }

  private:
    std::mutex mutex_;
    std::map<uint64_t, Folded> folded_;
};

}  // namespace ks::usage
