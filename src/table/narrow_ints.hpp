// Integers stored in the narrowest width that holds every value seen so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace ks {

/// A growable sequence of 64-bit integers kept 1, 2, 4 or 8 bytes wide: a column of months
/// costs one byte per row, a column of years two. Widening happens at most three times.
class NarrowInts {
public:
    void push_back(int64_t v) {
        if (!fits(v, width_)) widen(v);
        const size_t at = bytes_.size();
        bytes_.resize(at + width_);
        store(bytes_.data() + at, v);
    }

    int64_t operator[](size_t i) const {
        const unsigned char* p = bytes_.data() + i * width_;
        switch (width_) {
            case 1: return static_cast<int8_t>(*p);
            case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
            case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
            default: { int64_t v; std::memcpy(&v, p, 8); return v; }
        }
    }

    size_t size() const { return bytes_.size() / width_; }
    unsigned width() const { return width_; }
    void reserve(size_t n) { bytes_.reserve(n * width_); }
    void shrink_to_fit() { bytes_.shrink_to_fit(); }

    /// Calls f(const T* data, size_t n) once with the values in their stored type, so hot loops
    /// run without a width test per value.
    template <class F>
    decltype(auto) visit(F&& f) const {
        switch (width_) {
            case 1: return f(reinterpret_cast<const int8_t*>(bytes_.data()), size());
            case 2: return f(reinterpret_cast<const int16_t*>(bytes_.data()), size());
            case 4: return f(reinterpret_cast<const int32_t*>(bytes_.data()), size());
            default: return f(reinterpret_cast<const int64_t*>(bytes_.data()), size());
        }
    }

private:
    static bool fits(int64_t v, unsigned w) {
        switch (w) {
            case 1: return v >= INT8_MIN && v <= INT8_MAX;
            case 2: return v >= INT16_MIN && v <= INT16_MAX;
            case 4: return v >= INT32_MIN && v <= INT32_MAX;
            default: return true;
        }
    }
    void store(unsigned char* p, int64_t v) const {
        switch (width_) {
            case 1: { int8_t n = static_cast<int8_t>(v); std::memcpy(p, &n, 1); break; }
            case 2: { int16_t n = static_cast<int16_t>(v); std::memcpy(p, &n, 2); break; }
            case 4: { int32_t n = static_cast<int32_t>(v); std::memcpy(p, &n, 4); break; }
            default: std::memcpy(p, &v, 8);
        }
    }
    void widen(int64_t v) {
        unsigned w = width_;
        while (!fits(v, w)) w *= 2;
        NarrowInts wider;
        wider.width_ = w;
        wider.bytes_.reserve(std::max(bytes_.capacity() / width_, size() + 1) * w);
        const size_t n = size();
        for (size_t i = 0; i < n; ++i) wider.push_back((*this)[i]);
        *this = std::move(wider);
    }

    std::vector<unsigned char> bytes_;
    unsigned width_ = 1;
};

}  // namespace ks
