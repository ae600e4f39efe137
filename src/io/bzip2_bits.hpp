// Reading bzip2's bits, the highest bit of each byte first, from a window of 64 of them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ks::detail {

/// The bits of `bytes` (`size` bytes) from bit `begin` on, meant to be read up to bit `end`;
/// reads past the bytes give zeros, and reads past `end` are noticed by the caller from
/// overrun() or position(). The next bits wait in a 64-bit window, refilled eight bytes at a time,
/// so that a Huffman code costs a shift and a look-up rather than a load from memory.
class Bzip2Bits {
  public:
    Bzip2Bits(const unsigned char* bytes, size_t size, uint64_t begin, uint64_t end)
        : bytes_(bytes), size_(size), byte_(begin / 8), end_(end) {
        refill();
        skip(static_cast<unsigned>(begin % 8));
    }

    /// Makes at least 56 bits wait in the window.
    void refill() {
        if (byte_ + 8 <= size_) {
            uint64_t word;
            std::memcpy(&word, bytes_ + byte_, 8);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
            // The bits below the window's count are the same bits again: or-ing keeps them.
            window_ |= word >> count_;
            byte_ += (63 - count_) / 8;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const uint64_t b = byte_ < size_ ? bytes_[byte_] : 0u;
            window_ |= b << (56 - count_);
            ++byte_;
            count_ += 8;
        }
    }
    /// Refills when fewer than `count` bits wait.
    void need(unsigned count) {
        if (count_ < count) refill();
    }
    /// The next `count` (1 to 56) bits, which need() has made wait, without moving on.
    uint32_t peek(unsigned count) const { return static_cast<uint32_t>(window_ >> (64 - count)); }
    void skip(unsigned count) {
        window_ <<= count;
        count_ -= count;
    }
    uint32_t get(unsigned count) {  // count 1 to 32
        need(count);
        const uint32_t value = peek(count);
        skip(count);
        return value;
    }
    bool overrun() const { return position() > end_; }
    uint64_t position() const { return byte_ * 8 - count_; }

  private:
    const unsigned char* bytes_;
    size_t size_;
    uint64_t byte_;  // the first byte not yet in the window
    uint64_t end_;
    uint64_t window_ = 0;  // the next bits, from its highest bit on
    unsigned count_ = 0;   // how many of them
};

}  // namespace ks::detail
