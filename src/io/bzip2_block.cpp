// One bzip2 block decoded: its Huffman tables and selectors, the move-to-front symbols and runs,
// the inverse Burrows-Wheeler transform and the final run-length step, then its CRC checked.
// Every count read from the data is bounded before it is used: the data may be hostile.
#include "io/bzip2_block.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "io/bzip2_bits.hpp"
#include "io/bzip2_crc.hpp"
#include "io/bzip2_huffman.hpp"

namespace ks::detail {

namespace {

constexpr unsigned max_groups = 6;
// The encoder writes at most 18002 selectors; more are read and ignored, as bzip2 does.
constexpr unsigned max_selectors = 18002;
constexpr unsigned group_symbols = 50;

/// The first decoding steps: the bytes of the block before the inverse transform, each in the
/// low byte of `tt`, with each byte value's count. False on data that is not a block.
struct BlockHead {
    uint32_t origin = 0;
    std::array<unsigned char, 256> byte_of{};  // symbols in use, in order
    unsigned in_use = 0;
    unsigned groups = 0;
    unsigned selectors = 0;
    std::array<unsigned char, max_selectors> selector{};
    std::array<Bzip2Huffman, max_groups> tables;
};

bool read_head(Bzip2Bits& bits, BlockHead& h) {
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
    std::array<unsigned char, bzip2_max_alphabet> lengths{};
    for (unsigned t = 0; t < h.groups; ++t) {
        int len = static_cast<int>(bits.get(5));
        for (unsigned s = 0; s < alphabet; ++s) {
            for (;;) {
                if (len < 1 || len > static_cast<int>(bzip2_max_code_bits)) return false;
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
std::optional<uint32_t> read_symbols(Bzip2Bits& bits, const BlockHead& h, uint32_t limit,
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
    const Bzip2Huffman* table = nullptr;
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

/// The inverse transform: the block's bytes, before the final run-length step, to `text`.
/// Not inlined, and nothing else in its loop: the walk through the block is a chain of loads
/// from all over it, each waiting for the one before, and a variable that loses its register
/// lengthens every step.
///
/// The chain is walked from both ends at once: forwards from the origin through the links of
/// tt, the first half of the text, and backwards through the links of `back`, the second half
/// from the last byte on. The two chains do not wait for each other, so the processor overlaps
/// them and the walk takes about half as long.
[[gnu::noinline]] void walk_block(uint32_t* tt, uint32_t* back, uint32_t n, uint32_t origin,
                                  const std::array<uint32_t, 256>& counts, unsigned char* text) {
    std::array<uint32_t, 256> next{};
    uint32_t sum = 0;
    for (size_t b = 0; b < 256; ++b) {
        next[b] = sum;
        sum += counts[b];
    }
    // tt[j] gets the position i whose byte follows j's in the text; back[i], the other way, the
    // position j whose byte comes before i's, beside i's own byte.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t b = tt[i] & 0xff;
        const uint32_t j = next[b]++;
        tt[j] |= i << 8;
        back[i] = j << 8 | b;
    }
    // Every position is reached once, the origin's byte last.
    uint32_t at = tt[origin] >> 8;
    uint32_t from = origin;
    unsigned char* front = text;
    unsigned char* end = text + n;
    for (uint32_t k = n / 2; k > 0; --k) {
        const uint32_t e = tt[at];
        const uint32_t f = back[from];
        at = e >> 8;
        from = f >> 8;
        *front++ = static_cast<unsigned char>(e);
        *--end = static_cast<unsigned char>(f);
    }
    if (front != end) *front = static_cast<unsigned char>(tt[at]);
}

/// The final run-length step: four equal bytes are followed by a count of more copies.
void write_runs(const unsigned char* text, uint32_t n, std::vector<char>& out) {
    constexpr size_t longest_run = 255;
    out.resize(size_t{n} + n / 4 + longest_run);
    char* dst = out.data();
    size_t room = out.size() - longest_run;
    size_t made = 0;
    unsigned last = 256;  // no byte
    unsigned same = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const unsigned b = text[k];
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
                                           uint64_t end, int level, std::vector<char>& out,
                                           Bzip2Scratch& scratch) {
    // The magic, the CRC and the header at least, and no more than the bytes hold.
    if (end < begin + 48 + 32 + 1 + 24 + 16 || end > uint64_t{size} * 8) return std::nullopt;
    Bzip2Bits bits(bytes, size, begin + 48, end);
    const uint32_t crc = bits.get(16) << 16 | bits.get(16);
    auto head = std::make_unique<BlockHead>();
    if (!read_head(bits, *head)) return std::nullopt;
    const auto limit = static_cast<uint32_t>(level) * 100000;
    if (scratch.capacity < limit) {
        // Only the first n entries are used, each written before it is read.
        scratch.links = std::make_unique_for_overwrite<uint32_t[]>(limit);
        scratch.back = std::make_unique_for_overwrite<uint32_t[]>(limit);
        scratch.text = std::make_unique_for_overwrite<unsigned char[]>(limit);
        scratch.capacity = limit;
    }
    uint32_t* const tt = scratch.links.get();
    std::array<uint32_t, 256> counts{};
    const std::optional<uint32_t> n = read_symbols(bits, *head, limit, tt, counts);
    // The block must end where the next magic begins, which finds magics that occur by chance.
    if (!n || bits.position() != end || head->origin >= *n) return std::nullopt;
    walk_block(tt, scratch.back.get(), *n, head->origin, counts, scratch.text.get());
    write_runs(scratch.text.get(), *n, out);
    if (bzip2_crc(reinterpret_cast<const unsigned char*>(out.data()), out.size()) != crc)
        return std::nullopt;
    return crc;
}

std::optional<uint32_t> decode_bzip2_block(const unsigned char* bytes, size_t size, uint64_t begin,
                                           uint64_t end, int level, std::vector<char>& out) {
    Bzip2Scratch scratch;
    return decode_bzip2_block(bytes, size, begin, end, level, out, scratch);
}

}  // namespace ks::detail
