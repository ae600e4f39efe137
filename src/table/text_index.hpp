// An open-addressing index from texts to dense codes, for the dictionaries of text columns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace ks::detail {

/// A hash of a short text, good enough to index power-of-two tables with its low bits.
inline uint64_t hash_text(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
    uint64_t a = 0, b = 0;
    if (n >= 8) {
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
        // Longer texts mix in their middle words too.
        for (size_t i = 8; i + 8 < n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            a = (a ^ w) * 0x9fb21c651e98df25ull;
        }
    } else if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        a = x;
        b = y;
    } else if (n > 0) {
        a = (uint64_t{static_cast<unsigned char>(p[0])} << 16) |
            (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
            static_cast<unsigned char>(p[n - 1]);
    }
    uint64_t h = (a ^ 0x9e3779b97f4a7c15ull ^ n) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ b ^ (h >> 29)) * 0x94d049bb133111ebull;
    return h ^ (h >> 32);
}

/// Whether two texts are equal; quicker than memcmp for the short texts of a data file.
inline bool same_text(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
        uint64_t x, y, u, v;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        std::memcpy(&u, p + n - 8, 8);
        std::memcpy(&v, q + n - 8, 8);
        if (((x ^ y) | (u ^ v)) != 0) return false;
        return n <= 16 || std::memcmp(p + 8, q + 8, n - 16) == 0;
    }
    if (n >= 4) {
        uint32_t x, y, u, v;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, q, 4);
        std::memcpy(&u, p + n - 4, 4);
        std::memcpy(&v, q + n - 4, 4);
        return ((x ^ y) | (u ^ v)) == 0;
    }
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

/// Maps texts to the codes 0, 1, 2, ... that the caller hands out; the texts themselves stay with
/// the caller, who tells them by code through `text_of`. Linear probing, at most half full.
class TextIndex {
  public:
    void clear() {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        used_ = 0;
    }

    /// The code of `text`, or -1.
    template <class TextOf>
    int64_t find(std::string_view text, uint64_t hash, const TextOf& text_of) const {
        if (slots_.empty()) return -1;
        const auto tag = static_cast<uint32_t>(hash >> 32);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot s = slots_[i];
            if (s.code_plus_one == 0) return -1;
            if (s.tag == tag && same_text(text_of(s.code_plus_one - 1), text))
                return s.code_plus_one - 1;
        }
    }

    /// Room for `n` texts in all, so that adding them does not grow the index step by step.
    template <class TextOf>
    void reserve(size_t n, const TextOf& text_of) {
        size_t slots = 64;
        while (slots < 2 * n)
            slots *= 2;
        if (slots > slots_.size()) rehash(slots, text_of);
    }

    /// The code of `text`; when it is new, `next_code` is recorded for it and `added` is set.
    template <class TextOf>
    uint32_t intern(std::string_view text, uint64_t hash, uint32_t next_code, const TextOf& text_of,
                    bool& added) {
        if (2 * (used_ + 1) > slots_.size())
            rehash(slots_.empty() ? 64 : slots_.size() * 2, text_of);
        const auto tag = static_cast<uint32_t>(hash >> 32);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.code_plus_one == 0) {
                s = Slot{tag, next_code + 1};
                ++used_;
                added = true;
                return next_code;
            }
            if (s.tag == tag && same_text(text_of(s.code_plus_one - 1), text)) {
                added = false;
                return s.code_plus_one - 1;
            }
        }
    }

  private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t code_plus_one = 0;  // 0 marks an empty slot
    };

    template <class TextOf>
    void rehash(size_t slots, const TextOf& text_of) {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(slots, Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot s : old) {
            if (s.code_plus_one == 0) continue;
            const uint64_t h = hash_text(text_of(s.code_plus_one - 1));
            size_t i = h & mask_;
            while (slots_[i].code_plus_one != 0)
                i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t used_ = 0;
};

}  // namespace ks::detail
