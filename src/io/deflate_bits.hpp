// The bits of deflate data read least significant first, from any bit of a byte span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace ks::detail {

/// Reads the bits of `in` from a given bit on, eight bytes at a time while they last. Past the
/// end it reads zero bits, up to a bound, so that a decoder loop needs no check per symbol:
/// overran() then says that what was read is not all data.
class DeflateBits {
  public:
    DeflateBits(std::span<const unsigned char> in, uint64_t bit)
        : begin_(in.data()), next_(in.data()), end_(in.data() + in.size()) {
        const uint64_t byte = bit / 8;
        next_ = byte <= in.size() ? begin_ + byte : end_;
        if (byte > in.size()) padded_ = static_cast<size_t>(byte - in.size());
        refill();
        consume(static_cast<unsigned>(bit % 8));
    }

    /// Makes at least 56 bits available.
    void refill() {
        if (end_ - next_ >= 8) {
            refill_fast();
            return;
        }
        while (count_ <= 56) {
            if (next_ < end_) {
                buffer_ |= uint64_t{*next_++} << count_;
            } else {
                ++padded_;
            }
            count_ += 8;
        }
    }
    /// refill() for a caller that knows that 8 bytes are left.
    void refill_fast() {
        uint64_t word;
        std::memcpy(&word, next_, sizeof word);
        buffer_ |= word << count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
    }
    /// Bytes left after those in the bit buffer.
    size_t bytes_left() const { return static_cast<size_t>(end_ - next_); }

    uint64_t peek(unsigned n) const { return buffer_ & ((uint64_t{1} << n) - 1); }
    void consume(unsigned n) {
        buffer_ >>= n;
        count_ -= n;
    }
    uint32_t take(unsigned n) {
        const auto value = static_cast<uint32_t>(peek(n));
        consume(n);
        return value;
    }

    /// The bit read next, counted from the start of the span.
    uint64_t position() const {
        return (static_cast<uint64_t>(next_ - begin_) + padded_) * 8 - count_;
    }
    /// True when bits past the end of the span were taken.
    bool overran() const { return position() > static_cast<uint64_t>(end_ - begin_) * 8; }
    /// True when so much padding was read that decoding on cannot be of the data.
    bool exhausted() const { return padded_ > 16; }

    /// Skips to the next byte boundary.
    void align() { consume(count_ % 8); }
    /// Copies `n` bytes from a byte boundary; false when the span ends first.
    template <class T>
    bool copy_bytes(T* dst, size_t n) {
        while (n > 0 && count_ >= 8) {
            *dst++ = static_cast<T>(take(8));
            --n;
        }
        if (n == 0) return true;
        // The buffer is empty here; what it still holds beyond its count is from next_ on.
        buffer_ = 0;
        count_ = 0;
        if (padded_ > 0 || bytes_left() < n) return false;
        for (size_t i = 0; i < n; ++i)
            dst[i] = static_cast<T>(next_[i]);
        next_ += n;
        return true;
    }

  private:
    const unsigned char* begin_;
    const unsigned char* next_;
    const unsigned char* end_;
    size_t padded_ = 0;  // zero bytes read past the end
    uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

}  // namespace ks::detail
