// Integers stored in the narrowest width that holds every value seen so far.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ks {

/// Asks the kernel to back the 2 MiB-aligned part of a large block with huge pages: the first
/// write to fresh memory then faults once per 2 MiB instead of once per 4 KiB, which is most of
/// the cost of filling a column of millions of rows. A hint only; nothing changes if refused.
inline void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    if (bytes < 2 * huge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

/// A growable sequence of 64-bit integers kept 1, 2, 4 or 8 bytes wide: a column of months
/// costs one byte per row, a column of years two. Widening happens at most three times. The
/// bytes live in one malloc'd block; capacity that is reserved but never written costs no memory.
class NarrowInts {
  public:
    NarrowInts() = default;
    NarrowInts(const NarrowInts& other) { *this = other; }
    NarrowInts(NarrowInts&& other) noexcept { swap(other); }
    NarrowInts& operator=(const NarrowInts& other) {
        if (this != &other) {
            NarrowInts copy;
            copy.width_ = other.width_;
            copy.grow_bytes(other.size_);
            if (other.size_ > 0) std::memcpy(copy.bytes_, other.bytes_, other.size_ * other.width_);
            copy.size_ = other.size_;
            swap(copy);
        }
        return *this;
    }
    NarrowInts& operator=(NarrowInts&& other) noexcept {
        NarrowInts gone(std::move(*this));
        swap(other);
        return *this;
    }
    ~NarrowInts() { std::free(bytes_); }

    void push_back(int64_t v) {
        if (!fits(v, width_)) widen_to(width_for(v, v));
        if (size_ == capacity_) grow_bytes(std::max<size_t>(16, capacity_ + capacity_ / 2));
        store(bytes_ + size_ * width_, v, width_);
        ++size_;
    }

    /// Appends `n` values, value(i) for i in [0, n), all of which lie in [lo, hi].
    template <class F>
    void append(size_t n, int64_t lo, int64_t hi, F&& value) {
        if (n == 0) return;
        const unsigned w = std::max(width_, width_for(lo, hi));
        if (w != width_) widen_to(w);
        if (size_ + n > capacity_) grow_bytes(std::max(size_ + n, capacity_ + capacity_ / 2));
        unsigned char* at = bytes_ + size_ * width_;
        switch (width_) {
            case 1:
                fill<int8_t>(at, n, value);
                break;
            case 2:
                fill<int16_t>(at, n, value);
                break;
            case 4:
                fill<int32_t>(at, n, value);
                break;
            default:
                fill<int64_t>(at, n, value);
        }
        size_ += n;
    }

    int64_t operator[](size_t i) const {
        const unsigned char* p = bytes_ + i * width_;
        switch (width_) {
            case 1:
                return static_cast<int8_t>(*p);
            case 2: {
                int16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            case 4: {
                int32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            default: {
                int64_t v;
                std::memcpy(&v, p, 8);
                return v;
            }
        }
    }

    size_t size() const { return size_; }
    /// Room for `n` values at the current width; the pages are touched only when written.
    void reserve(size_t n) {
        if (n > capacity_) grow_bytes(n);
    }

    /// Calls f(const T* data, size_t n) once with the values in their stored type, so hot loops
    /// run without a width test per value.
    template <class F>
    decltype(auto) visit(F&& f) const {
        switch (width_) {
            case 1:
                return f(reinterpret_cast<const int8_t*>(bytes_), size_);
            case 2:
                return f(reinterpret_cast<const int16_t*>(bytes_), size_);
            case 4:
                return f(reinterpret_cast<const int32_t*>(bytes_), size_);
            default:
                return f(reinterpret_cast<const int64_t*>(bytes_), size_);
        }
    }

  private:
    static bool fits(int64_t v, unsigned w) {
        switch (w) {
            case 1:
                return v >= INT8_MIN && v <= INT8_MAX;
            case 2:
                return v >= INT16_MIN && v <= INT16_MAX;
            case 4:
                return v >= INT32_MIN && v <= INT32_MAX;
            default:
                return true;
        }
    }
    static unsigned width_for(int64_t lo, int64_t hi) {
        unsigned w = 1;
        while (!fits(lo, w) || !fits(hi, w))
            w *= 2;
        return w;
    }
    static void store(unsigned char* p, int64_t v, unsigned w) {
        switch (w) {
            case 1: {
                int8_t n = static_cast<int8_t>(v);
                std::memcpy(p, &n, 1);
                break;
            }
            case 2: {
                int16_t n = static_cast<int16_t>(v);
                std::memcpy(p, &n, 2);
                break;
            }
            case 4: {
                int32_t n = static_cast<int32_t>(v);
                std::memcpy(p, &n, 4);
                break;
            }
            default:
                std::memcpy(p, &v, 8);
        }
    }
    template <class T, class F>
    static void fill(unsigned char* at, size_t n, F& value) {
        T* out = reinterpret_cast<T*>(at);
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<T>(value(i));
    }

    void swap(NarrowInts& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(width_, other.width_);
    }
    // Sets the capacity to `n` values at the current width. A fresh block and a copy of the
    // values, not realloc: realloc would copy (and so touch) the whole old capacity.
    void grow_bytes(size_t n) {
        if (n <= capacity_) return;
        move_to(n, width_);
    }
    // Rewrites the values at width `w` into a fresh block.
    void widen_to(unsigned w) { move_to(std::max(capacity_, size_), w); }

    void move_to(size_t values, unsigned w) {
        if (size_ == 0) {
            // Nothing to copy: the old block goes first, so that the new one can take its place.
            std::free(bytes_);
            bytes_ = nullptr;
            capacity_ = 0;
        }
        unsigned char* fresh = nullptr;
        if (values > 0) {
            fresh = static_cast<unsigned char*>(std::malloc(values * w));
            if (!fresh) throw std::bad_alloc();
            advise_huge_pages(fresh, values * w);
        }
        if (w == width_) {
            if (size_ > 0) std::memcpy(fresh, bytes_, size_ * w);
        } else {
            for (size_t i = 0; i < size_; ++i)
                store(fresh + i * w, (*this)[i], w);
        }
        std::free(bytes_);
        bytes_ = fresh;
        capacity_ = values;
        width_ = w;
    }

    unsigned char* bytes_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;  // in values of the current width
    unsigned width_ = 1;
};

}  // namespace ks
