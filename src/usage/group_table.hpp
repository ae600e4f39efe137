// Groups told apart by a few integers per row (key numbers and text ids), numbered densely.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks::usage {

/// Maps tuples of `width` integers to the group numbers 0, 1, 2 ... in order of first
/// appearance. Open addressing over a power-of-two index, at most half full; the row's tuple is
/// compared only with the tuples whose hash falls on its slot.
class GroupTable {
  public:
    explicit GroupTable(size_t width = 0) : width_(width) {}

    size_t width() const { return width_; }
    size_t size() const { return count_; }
    /// The tuple of group `g`.
    const int64_t* key(size_t g) const { return keys_.data() + g * width_; }

    /// The group of `key` (width_ integers), added when new.
    uint32_t find_or_add(const int64_t* key) {
        if (2 * (count_ + 1) > index_.size()) grow();
        const uint64_t h = hash(key);
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            const uint32_t slot = index_[i];
            if (slot == 0) {
                index_[i] = static_cast<uint32_t>(count_ + 1);
                keys_.insert(keys_.end(), key, key + width_);
                return static_cast<uint32_t>(count_++);
            }
            if (same(this->key(slot - 1), key)) return slot - 1;
        }
    }

    /// The hash of a tuple, the same in every table of the same width.
    uint64_t hash(const int64_t* key) const {
        uint64_t h = 0x9e3779b97f4a7c15ull;
        for (size_t k = 0; k < width_; ++k) {
            h = (h ^ static_cast<uint64_t>(key[k])) * 0xbf58476d1ce4e5b9ull;
            h ^= h >> 31;
        }
        return h;
    }

    /// Rewrites every tuple in place through f(int64_t* key), which must keep them distinct.
    template <class F>
    void rewrite_keys(const F& f) {
        for (size_t g = 0; g < count_; ++g)
            f(keys_.data() + g * width_);
        std::fill(index_.begin(), index_.end(), 0);
        for (size_t g = 0; g < count_; ++g) {
            size_t i = hash(key(g)) & mask_;
            while (index_[i] != 0)
                i = (i + 1) & mask_;
            index_[i] = static_cast<uint32_t>(g + 1);
        }
    }

  private:
    bool same(const int64_t* a, const int64_t* b) const {
        for (size_t k = 0; k < width_; ++k)
            if (a[k] != b[k]) return false;
        return true;
    }
    void grow() {
        const size_t slots = index_.empty() ? 64 : index_.size() * 2;
        index_.assign(slots, 0);
        mask_ = slots - 1;
        for (size_t g = 0; g < count_; ++g) {
            size_t i = hash(key(g)) & mask_;
            while (index_[i] != 0)
                i = (i + 1) & mask_;
            index_[i] = static_cast<uint32_t>(g + 1);
        }
    }

    size_t width_;
    size_t count_ = 0;
    std::vector<int64_t> keys_;
    std::vector<uint32_t> index_;  // group + 1, 0 for an empty slot
    size_t mask_ = 0;
};

}  // namespace ks::usage
