// A scan over every bit position: a cheap test of the first header bits, the whole header, then
// a trial decode of the block.
#include "io/deflate_block_finder.hpp"

#include <memory>

#include "io/deflate_bits.hpp"
#include "io/deflate_huffman.hpp"

namespace ks::detail {

namespace {

// Output past which a trial decode is taken as evidence enough.
constexpr uint64_t trial_output = uint64_t{256} * 1024;

// The block header at `bit` could begin a block: its type is not the reserved one, and a stored
// block's length has its complement after it.
bool plausible_header(std::span<const unsigned char> in, uint64_t bit, BlockCodes& codes) {
    DeflateBits bits(in, bit);
    if (bits.overran()) return true;  // the data ends here, after a final block presumably
    bits.take(1);
    const uint32_t type = bits.take(2);
    if (type == 3) return false;
    if (type == 1) return true;
    if (type == 2) return read_dynamic_header(bits, codes).empty() && !bits.overran();
    bits.align();
    bits.refill();
    const uint32_t length = bits.take(16);
    return (length ^ 0xffff) == bits.take(16);
}

// Whether the lengths of the code-length code, after the 17 header bits at the reader's position,
// make a complete code (the sum of 2^-length over them is 1): a test that most chance bits
// fail, cheaper than building the code. The reader is left where it was.
bool complete_code_length_code(DeflateBits bits) {
    bits.consume(13);
    const unsigned count = bits.take(4) + 4;
    unsigned sum = 0;  // in units of 2^-7
    for (unsigned i = 0; i < count; ++i) {
        if (i == 8) bits.refill();  // 17 + 24 bits taken of at least 49
        const unsigned length = bits.take(3);
        if (length != 0) sum += 128u >> length;
    }
    return sum == 128;
}

}  // namespace

std::optional<uint64_t> find_dynamic_block(std::span<const unsigned char> in, uint64_t from,
                                           uint64_t limit, SpanOutput& scratch) {
    const auto codes = std::make_unique<BlockCodes>();
    const uint64_t end = std::min<uint64_t>(limit, uint64_t{in.size()} * 8);
    for (uint64_t bit = from; bit < end; ++bit) {
        DeflateBits bits(in, bit);
        // Not final (a final block this short of the end would be a rare find), dynamic, and no
        // more symbols than the alphabets have: HLIT <= 29, HDIST <= 29.
        const uint64_t head = bits.peek(13);
        if ((head & 7) != 4 || ((head >> 3) & 0x1f) > 29 || (head >> 8) > 29) continue;
        if (!complete_code_length_code(bits)) continue;
        bits.consume(3);
        if (!read_dynamic_header(bits, *codes).empty() || bits.overran()) continue;
        SpanRequest trial;
        trial.start_bit = bit;
        trial.stop_bit = bit + 1;
        trial.max_output = trial_output;
        const SpanResult result = decode_deflate_span(in, trial, scratch);
        if (result.end == SpanEnd::too_long || result.end == SpanEnd::final_block) return bit;
        if (result.end == SpanEnd::boundary && plausible_header(in, result.bit, *codes)) return bit;
    }
    return std::nullopt;
}

}  // namespace ks::detail
