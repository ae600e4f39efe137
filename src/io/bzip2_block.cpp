// One bzip2 block decoded: its Huffman tables and selectors, the move-to-front symbols and runs,
// the inverse Burrows-Wheeler transform and the final run-length step, then its CRC checked.
// Every count read from the data is bounded before it is used: the data may be hostile.
#include "io/bzip2_block.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "io/bzip2_crc.hpp"

namespace ks::detail {

namespace {

constexpr unsigned max_code_bits = 20;
constexpr unsigned max_groups = 6;
constexpr unsigned max_alphabet = 258;
// The encoder writes at most 18002 selectors; more are read and ignored, as bzip2 does.
constexpr unsigned max_selectors = 18002;
constexpr unsigned group_symbols = 50;
// Codes up to this long are decoded with one look-up.
constexpr unsigned table_bits = 10;

/// The block's bits, highest bit of each byte first, up to `end`; reads past the bytes give
/// zeros, and reads past `end` are noticed by the caller from position(). The next bits wait in a
/// 64-bit window, refilled eight bytes at a time, so a symbol costs a shift and a look-up rather
/// than a load from memory.
class BitReader {
  public:
    BitReader(const unsigned char* bytes, size_t size, uint64_t begin, uint64_t end)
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
    uint32_t peek(unsigned count) const {
        return static_cast<uint32_t>(window_ >> (64 - count));
    }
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

/// A canonical Huffman code of one group: codes given in order of length, then of symbol.
struct HuffmanTable {
    // For codes of up to table_bits: symbol << 5 | length, by the next table_bits bits; 0 for
    // longer codes.
    std::array<uint16_t, size_t{1} << table_bits> fast{};
    std::array<uint32_t, max_code_bits + 2> first_code{};  // by length
    std::array<uint32_t, max_code_bits + 2> count{};
    std::array<uint32_t, max_code_bits + 2> offset{};  // of the length's first symbol in sorted
    std::array<uint16_t, max_alphabet> sorted{};
    unsigned max_length = 0;

    /// False when the lengths claim more codes than there is room for.
    bool build(const unsigned char* lengths, unsigned symbols) {
        count.fill(0);
        max_length = 0;
        for (unsigned s = 0; s < symbols; ++s) {
            ++count[lengths[s]];
            max_length = std::max<unsigned>(max_length, lengths[s]);
        }
        uint32_t code = 0;
        uint32_t index = 0;
        for (unsigned len = 1; len <= max_code_bits; ++len) {
            first_code[len] = code;
            offset[len] = index;
            code += count[len];
            index += count[len];
            if (code > (uint32_t{1} << len)) return false;
            code <<= 1;
        }
        std::array<uint32_t, max_code_bits + 2> next = offset;
        for (unsigned s = 0; s < symbols; ++s)
            sorted[next[lengths[s]]++] = static_cast<uint16_t>(s);
        fast.fill(0);
        for (unsigned len = 1; len <= table_bits; ++len) {
            for (uint32_t i = 0; i < count[len]; ++i) {
                const uint32_t c = first_code[len] + i;
                const unsigned spread = table_bits - len;
                const auto entry = static_cast<uint16_t>(sorted[offset[len] + i] << 5 | len);
                std::fill_n(fast.begin() + (c << spread), size_t{1} << spread, entry);
            }
        }
        return true;
    }

    /// The next symbol; max_alphabet when no code matches.
    unsigned decode(BitReader& bits) const {
        bits.need(max_code_bits);
        const uint32_t next = bits.peek(max_code_bits);
        const uint16_t entry = fast[next >> (max_code_bits - table_bits)];
        if (entry != 0) {
            bits.skip(entry & 31u);
            return entry >> 5;
        }
        for (unsigned len = table_bits + 1; len <= max_length; ++len) {
            const uint32_t c = next >> (max_code_bits - len);
            if (c - first_code[len] < count[len]) {
                bits.skip(len);
                return sorted[offset[len] + c - first_code[len]];
            }
        }
        return max_alphabet;
    }
};

/// The first decoding steps: the bytes of the block before the inverse transform, each in the
/// low byte of `tt`, with each byte value's count. False on data that is not a block.
struct BlockHead {
    uint32_t origin = 0;
    std::array<unsigned char, 256> byte_of{};  // symbols in use, in order
    unsigned in_use = 0;
    unsigned groups = 0;
    unsigned selectors = 0;
    std::array<unsigned char, max_selectors> selector{};
    std::array<HuffmanTable, max_groups> tables;
};

bool read_head(BitReader& bits, BlockHead& h) {
    if (bits.get(1) != 0) return false;  // randomised blocks: not written since 1999
    h.origin = bits.get(24);
    const uint32_t ranges = bits.get(16);
    h.in_use = 0;
    for (unsigned r = 0; r < 16; ++r) {
        if (((ranges >> (15 - r)) & 1u) == 0) continue;
        const uint32_t used = bits.get(16);
        for (unsigned b = 0; b < 16; ++b)
            if ((used >> (15 - b)) & 1u)
                h.byte_of[h.in_use++] = static_cast<unsigned char>(r * 16 + b);
    }
    if (h.in_use == 0) return false;
    const unsigned alphabet = h.in_use + 2;
    h.groups = bits.get(3);
    if (h.groups < 2 || h.groups > max_groups) return false;
    const uint32_t selectors = bits.get(15);
    if (selectors == 0) return false;
    std::array<unsigned char, max_groups> order{0, 1, 2, 3, 4, 5};
    h.selectors = std::min(selectors, max_selectors);
    for (uint32_t i = 0; i < selectors; ++i) {
        unsigned v = 0;
        while (bits.get(1) != 0) {
            if (++v >= h.groups) return false;
        }
        if (bits.overrun()) return false;
        const unsigned char g = order[v];
        std::memmove(order.data() + 1, order.data(), v);
        order[0] = g;
        if (i < max_selectors) h.selector[i] = g;
    }
    std::array<unsigned char, max_alphabet> lengths{};
    for (unsigned t = 0; t < h.groups; ++t) {
        int len = static_cast<int>(bits.get(5));
        for (unsigned s = 0; s < alphabet; ++s) {
            for (;;) {
                if (len < 1 || len > static_cast<int>(max_code_bits)) return false;
                if (bits.get(1) == 0) break;
                len += bits.get(1) == 0 ? 1 : -1;
            }
            lengths[s] = static_cast<unsigned char>(len);
        }
        if (bits.overrun() || !h.tables[t].build(lengths.data(), alphabet)) return false;
    }
    return true;
}

/// Moves the byte at `v` to the front, the bytes before it one place on, and returns it.
inline unsigned char move_to_front(std::array<unsigned char, 256>& mtf, unsigned v) {
    const unsigned char b = mtf[v];
#if defined(__SIZEOF_INT128__)
    // Most positions are small, where a library call for a few bytes would cost more than the
    // move itself: the first 16 bytes move as one number.
    if (std::endian::native == std::endian::little && v < 16) {
        using Word = unsigned __int128;
        Word word;
        std::memcpy(&word, mtf.data(), sizeof word);
        const Word before = (Word{1} << (8 * v)) - 1;  // the bytes before v
        const Word after = ~((before << 8) | 0xff);    // the bytes after v, which stay
        word = (word & after) | ((word & before) << 8) | b;
        std::memcpy(mtf.data(), &word, sizeof word);
        return b;
    }
#endif
    std::memmove(mtf.data() + 1, mtf.data(), v);
    mtf[0] = b;
    return b;
}

/// Decodes the symbols into the low bytes of `tt` and counts each byte value; the block's
/// length, or nothing.
std::optional<uint32_t> read_symbols(BitReader& bits, const BlockHead& h, uint32_t limit,
                                     uint32_t* tt, std::array<uint32_t, 256>& counts) {
    std::array<unsigned char, 256> mtf{};
    for (unsigned i = 0; i < h.in_use; ++i)
        mtf[i] = h.byte_of[i];
    const unsigned end_of_block = h.in_use + 1;
    uint32_t n = 0;
    uint32_t run = 0;
    unsigned run_shift = 0;
    unsigned group = 0;
    unsigned left_in_group = 0;
    const HuffmanTable* table = nullptr;
    for (;;) {
        if (left_in_group == 0) {
            if (group >= h.selectors || bits.overrun()) return std::nullopt;
            table = &h.tables[h.selector[group++]];
            left_in_group = group_symbols;
        }
        --left_in_group;
        const unsigned symbol = table->decode(bits);
        if (symbol > end_of_block) return std::nullopt;
        if (symbol <= 1) {
            // RUNA and RUNB: the digits 1 and 2 of a run length in bijective base 2.
            if (run_shift > 20) return std::nullopt;
            run += (symbol + 1u) << run_shift;
            ++run_shift;
            continue;
        }
        if (run > 0) {
            if (run > limit - n) return std::nullopt;
            const unsigned char b = mtf[0];
            std::fill_n(tt + n, run, uint32_t{b});
            counts[b] += run;
            n += run;
            run = 0;
            run_shift = 0;
        }
        if (symbol == end_of_block) return n;
        if (n >= limit) return std::nullopt;
        const unsigned char b = move_to_front(mtf, symbol - 1);
        tt[n++] = b;
        ++counts[b];
    }
}

/// The inverse transform and the final run-length step: four equal bytes are followed by a
/// count of more copies. Not inlined: in its caller the walk's few variables lose their
/// registers, and a variable kept on the stack lengthens every step of the walk.
[[gnu::noinline]] void write_block(uint32_t* tt, uint32_t n, uint32_t origin,
                                   const std::array<uint32_t, 256>& counts,
                                   std::vector<char>& out) {
    std::array<uint32_t, 256> next{};
    uint32_t sum = 0;
    for (size_t b = 0; b < 256; ++b) {
        next[b] = sum;
        sum += counts[b];
    }
    for (uint32_t i = 0; i < n; ++i)
        tt[next[tt[i] & 0xff]++] |= i << 8;
    // The walk through tt is one chain of loads from all over the block, so everything else in
    // the loop stays in registers: a raw pointer, with room for the longest run checked once a
    // byte rather than the vector's size at every write.
    constexpr size_t longest_run = 255;
    out.resize(size_t{n} + n / 4 + longest_run);
    char* dst = out.data();
    size_t room = out.size() - longest_run;
    size_t made = 0;
    uint32_t at = tt[origin] >> 8;
    unsigned last = 256;  // no byte
    unsigned same = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t e = tt[at];
        const unsigned b = e & 0xff;
        at = e >> 8;
        if (made >= room) {
            out.resize(2 * out.size());
            dst = out.data();
            room = out.size() - longest_run;
        }
        if (same == 4) {
            std::memset(dst + made, static_cast<int>(last), b);
            made += b;
            same = 0;
            last = 256;
            continue;
        }
        same = b == last ? same + 1 : 1;
        last = b;
        dst[made++] = static_cast<char>(b);
    }
    out.resize(made);
}

}  // namespace

std::optional<uint32_t> decode_bzip2_block(const unsigned char* bytes, size_t size, uint64_t begin,
                                           uint64_t end, int level, std::vector<char>& out) {
    // The magic, the CRC and the header at least, and no more than the bytes hold.
    if (end < begin + 48 + 32 + 1 + 24 + 16 || end > uint64_t{size} * 8) return std::nullopt;
    BitReader bits(bytes, size, begin + 48, end);
    const uint32_t crc = bits.get(16) << 16 | bits.get(16);
    auto head = std::make_unique<BlockHead>();
    if (!read_head(bits, *head)) return std::nullopt;
    const auto limit = static_cast<uint32_t>(level) * 100000;
    // Only the first n entries are used, each written before it is read.
    const auto tt = std::make_unique_for_overwrite<uint32_t[]>(limit);
    std::array<uint32_t, 256> counts{};
    const std::optional<uint32_t> n = read_symbols(bits, *head, limit, tt.get(), counts);
    // The block must end where the next magic begins, which finds magics that occur by chance.
    if (!n || bits.position() != end || head->origin >= *n) return std::nullopt;
    write_block(tt.get(), *n, head->origin, counts, out);
    if (bzip2_crc(reinterpret_cast<const unsigned char*>(out.data()), out.size()) != crc)
        return std::nullopt;
    return crc;
}

}  // namespace ks::detail
