// A deflate decoder of its own, since a stream decoded on several threads starts in the middle:
// where the window before the start is unknown it keeps marks of the window's bytes.
#include "io/deflate_span.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

#include "io/deflate_bits.hpp"
#include "io/deflate_huffman.hpp"

namespace ks::detail {

namespace {

// The longest match, and the bytes a fast copy may write past it.
constexpr size_t max_match = 258;
constexpr size_t copy_slack = 16;
// One turn of the Huffman loop writes at most this many symbols, so a single check per turn is
// enough.
constexpr size_t symbol_room = max_match + copy_slack;
// Bytes of input past which the fast loop may load eight at a time without looking.
constexpr size_t fast_input = 8;

}  // namespace

// Decodes one span, block by block. run() reads each block's header and hands the body to
// huffman() or stored(), instantiated for 16-bit symbols while the window is unknown and for bytes
// once it is known or no longer matters. The bit position, the output position and the mark
// tracking live in the members, so that decoding can go from one block, or one symbol type, to the
// next. The request and the output are held by reference and must outlive the decoder.
class SpanDecoder {
  public:
    SpanDecoder(std::span<const unsigned char> in, const SpanRequest& request, SpanOutput& out)
        : bits_(in, request.start_bit), request_(request), out_(out) {}

    SpanResult run();

  private:
    // switch_to_bytes means something different from each source: huffman() returns it in the
    // middle of a block that must be continued, stored() after the whole block has been copied.
    enum class Flow { end_of_block, switch_to_bytes, damaged, truncated, too_long };

    template <class T>
    Flow huffman(const BlockCodes& codes);
    template <class T>
    Flow stored();
    template <class T>
    bool make_room(std::vector<T>& buffer, size_t pos, size_t need);
    void switch_to_bytes();
    bool next_is_dynamic();
    uint64_t produced(size_t pos) const;
    SpanResult failed(Flow flow);

    DeflateBits bits_;
    const SpanRequest& request_;
    SpanOutput& out_;
    bool marking_ = false;
    size_t pos_ = 0;            // in the buffer written now, its window included
    size_t last_mark_end_ = 0;  // just past the last mark written
    // Allocated at the first dynamic block and reused by the later ones, since the tables take
    // some 43 KiB.
    std::unique_ptr<BlockCodes> dynamic_;
    // Views a string literal; empty as long as nothing is wrong, which run() relies on.
    std::string_view reason_;
};

// Output of the whole span up to `pos`, without the window before it. After a switch at 100000
// marked symbols, a position 500 past the copied window gives 100500.
uint64_t SpanDecoder::produced(size_t pos) const {
    return marking_ ? pos - deflate_window : out_.marked_size_ + (pos - out_.bytes_from_);
}

template <class T>
bool SpanDecoder::make_room(std::vector<T>& buffer, size_t pos, size_t need) {
    // max_output is compared only when the buffer would have to grow, so a buffer that is already
    // large can take more than that. Growing moves the storage: pointers into it must be fetched
    // again.
    if (pos + need <= buffer.size()) return true;
    if (produced(pos) + need > request_.max_output) return false;
    buffer.resize(std::max(buffer.size() * 2, pos + need + copy_slack));
    return true;
}

// 32 KiB of output in a row depend on nothing before the span: they are the window of the
// plain bytes that follow.
void SpanDecoder::switch_to_bytes() {
    out_.marked_size_ = pos_ - deflate_window;
    std::vector<unsigned char>& bytes = out_.bytes_;
    bytes.resize(std::max<size_t>(bytes.size(), size_t{1} << 20));
    // These symbols are all plain bytes, because the last mark lies at least 32 KiB back, so the
    // narrowing below loses nothing.
    const uint16_t* recent = out_.marked_.data() + pos_ - deflate_window;
    for (size_t i = 0; i < deflate_window; ++i)
        bytes[i] = static_cast<unsigned char>(recent[i]);
    // The copied window was already counted as marked output, so the byte output begins after it.
    out_.bytes_from_ = deflate_window;
    pos_ = deflate_window;
    marking_ = false;
}

bool SpanDecoder::next_is_dynamic() {
    bits_.refill();
    // Bits come lowest first: a final bit of 0, then type 2 in the next two bits, make 4. Nothing
    // is consumed, so the header can still be read.
    return bits_.peek(3) == 4;  // not final, dynamic
}

template <class T>
SpanDecoder::Flow SpanDecoder::huffman(const BlockCodes& codes) {
    constexpr bool marked = std::is_same_v<T, uint16_t>;
    std::vector<T>& buffer = [&]() -> std::vector<T>& {
        if constexpr (marked) {
            return out_.marked_;
        } else {
            return out_.bytes_;
        }
    }();
    // Locals, so that the stores of output bytes, which may alias anything, do not make the
    // compiler reload the bit buffer.
    DeflateBits bits = bits_;
    size_t pos = pos_;
    size_t last_mark_end = last_mark_end_;
    T* out = buffer.data();
    size_t room_end = buffer.size() >= symbol_room ? buffer.size() - symbol_room : 0;
    const CodeEntry* const literals = codes.literals.data();
    const CodeEntry* const distances = codes.distances.data();
    // Every return goes through here. Without the write-back, run() would go on from the bit and
    // output positions the block started at.
    const auto leave = [&](Flow flow) {
        bits_ = bits;
        pos_ = pos;
        last_mark_end_ = last_mark_end;
        return flow;
    };
    for (;;) {
        // The vector may have moved, so both the pointer and the limit are taken anew.
        if (pos > room_end) {
            if (!make_room(buffer, pos, symbol_room)) return leave(Flow::too_long);
            out = buffer.data();
            room_end = buffer.size() - symbol_room;
        }
        // One refill lasts for the whole turn: a length code and its extra bits take at most 15 +
        // 5 bits, a distance 15 + 13, together 48 of the 56 available.
        if (bits.bytes_left() >= fast_input) {
            bits.refill_fast();
        } else {
            bits.refill();
            // The end of the data is padded with zero bits, which may decode as symbols without
            // end; this bounds them.
            if (bits.exhausted()) return leave(Flow::truncated);
        }
        CodeEntry e = literals[bits.peek(literal_table_bits)];
        // A code longer than 11 bits: the first level gives the subtable, and the entry there
        // counts only the remaining bits, 2 for a 13-bit code.
        if (e.kind() == CodeKind::subtable) {
            bits.consume(literal_table_bits);
            e = literals[e.value() + bits.peek(e.extra())];
        }
        bits.consume(e.length());
        if (e.kind() == CodeKind::literal) {
            out[pos++] = static_cast<T>(e.value());
        } else if (e.kind() == CodeKind::base) {
            const size_t length = e.value() + bits.take(e.extra());
            CodeEntry d = distances[bits.peek(distance_table_bits)];
            if (d.kind() == CodeKind::subtable) {
                bits.consume(distance_table_bits);
                d = distances[d.value() + bits.peek(d.extra())];
            }
            bits.consume(d.length());
            // Either a code that no symbol uses, or symbol 30 or 31 of the fixed code.
            if (d.kind() != CodeKind::base) {
                reason_ = "invalid distance code";
                return leave(Flow::damaged);
            }
            const size_t distance = d.value() + bits.take(d.extra());
            // pos counts the window too. The largest distance is 24577 + 8191 = 32768, so this can
            // fail only when the known window is shorter than 32 KiB, near the start of a stream.
            if (distance > pos) {
                reason_ = "invalid distance too far back";
                return leave(Flow::damaged);
            }
            T* dst = out + pos;
            const T* src = dst - distance;
            if constexpr (marked) {
                // Which copied symbols are marks is not tracked, only whether any is: the
                // switch to bytes may come later than it could, never earlier.
                uint64_t marks = 0;
                // A word holds four symbols. From a distance of 4 on, source and destination of
                // one word do not overlap; closer matches repeat symbols they have just written
                // and are copied singly.
                if (distance >= 4) {
                    T* const end = dst + length;
                    // Writes whole words: a length of 5 writes 8 symbols. The 3 extra ones land in
                    // the slack and are overwritten by the output that follows.
                    do {
                        uint64_t word;
                        std::memcpy(&word, src, sizeof word);
                        std::memcpy(dst, &word, sizeof word);
                        marks |= word;
                        dst += 4;
                        src += 4;
                    } while (dst < end);
                } else {
                    for (size_t i = 0; i < length; ++i) {
                        dst[i] = src[i];
                        marks |= src[i];
                    }
                }
                // The mask picks the high byte of each of the four symbols, which is zero for a
                // plain byte and non-zero for a mark.
                if ((marks & 0xff00ff00ff00ff00) != 0) last_mark_end = pos + length;
            } else if (distance >= 8) {
                T* const end = dst + length;
                do {
                    std::memcpy(dst, src, 8);
                    dst += 8;
                    src += 8;
                } while (dst < end);
            } else if (distance == 1) {
                // A run of one byte, such as a row of zeros or spaces.
                std::memset(dst, *src, length);
            } else {
                // Distances 2 to 7 overlap within a word: distance 2 and length 5 after "ab" must
                // give "ababa", which needs each byte written before it is read again.
                for (size_t i = 0; i < length; ++i)
                    dst[i] = src[i];
            }
            pos += length;
        } else if (e.kind() == CodeKind::end) {
            return leave(Flow::end_of_block);
        } else {
            reason_ = "invalid literal/length code";
            return leave(Flow::damaged);
        }
        if constexpr (marked) {
            // With the last mark ending at 40000, the switch comes once pos reaches 72768. No
            // later match can then reach back to a mark.
            if (pos - last_mark_end >= deflate_window) return leave(Flow::switch_to_bytes);
        }
    }
}

template <class T>
SpanDecoder::Flow SpanDecoder::stored() {
    constexpr bool marked = std::is_same_v<T, uint16_t>;
    // The lengths of a stored block start at a byte boundary; the rest of the header's byte is
    // skipped.
    bits_.align();
    bits_.refill();
    const uint32_t length = bits_.take(16);
    const uint32_t check = bits_.take(16);
    // Tested before the complement, since padding zeros would otherwise be taken for damaged
    // lengths.
    if (bits_.overran()) return Flow::truncated;
    if ((length ^ 0xffff) != check) {
        reason_ = "invalid stored block lengths";
        return Flow::damaged;
    }
    std::vector<T>& buffer = [&]() -> std::vector<T>& {
        if constexpr (marked) {
            return out_.marked_;
        } else {
            return out_.bytes_;
        }
    }();
    // The length is at most 65535, so room for the whole block is made at once.
    if (!make_room(buffer, pos_, length + copy_slack)) return Flow::too_long;
    if (!bits_.copy_bytes(buffer.data() + pos_, length)) return Flow::truncated;
    pos_ += length;
    // Stored bytes are never marks, so last_mark_end_ stays as it is, and a block of 32 KiB or
    // more always leads to the switch.
    if (marked && pos_ - last_mark_end_ >= deflate_window) return Flow::switch_to_bytes;
    return Flow::end_of_block;
}

SpanResult SpanDecoder::failed(Flow flow) {
    // Zero bits read past the end decode as anything: the span was too short.
    if (flow == Flow::truncated || bits_.overran())
        return {SpanEnd::truncated, bits_.position(), {}};
    if (flow == Flow::too_long) return {SpanEnd::too_long, bits_.position(), {}};
    return {SpanEnd::damaged, bits_.position(), reason_};
}

SpanResult SpanDecoder::run() {
    // Only the sizes are reset. The buffers keep their storage from earlier spans, and the resizes
    // below never shrink the one about to be written.
    out_.marked_size_ = 0;
    out_.bytes_size_ = 0;
    out_.bytes_from_ = 0;
    if (request_.window_known) {
        const std::span<const unsigned char> window =
            request_.window.last(std::min(request_.window.size(), deflate_window));
        out_.bytes_.resize(
            std::max<size_t>(out_.bytes_.size(),
                             std::max(request_.expected_output, size_t{1} << 20) + deflate_window));
        // The window lies directly before the output, so a match reaching back into it is copied
        // like any other.
        std::copy(window.begin(), window.end(), out_.bytes_.begin());
        out_.bytes_from_ = window.size();
        out_.marked_.resize(deflate_window);
        pos_ = window.size();
        marking_ = false;
    } else {
        out_.marked_.resize(
            std::max<size_t>(out_.marked_.size(),
                             std::max(request_.expected_output, size_t{1} << 18) + deflate_window));
        // Mark i stands for byte i of the unknown window, oldest first. A match of distance 1 at
        // the very start copies mark 32767, the byte just before the span.
        for (size_t i = 0; i < deflate_window; ++i)
            out_.marked_[i] = static_cast<uint16_t>(window_mark + i);
        pos_ = deflate_window;
        // The window itself consists of marks, so at least 32 KiB of output must come before the
        // switch to bytes.
        last_mark_end_ = deflate_window;
        marking_ = true;
    }
    // Sets the size of the buffer in use on every exit, so output decoded before damage or
    // truncation is counted as well.
    const auto finish = [&](SpanResult result) {
        if (marking_) {
            out_.marked_size_ = pos_ - deflate_window;
        } else {
            out_.bytes_size_ = pos_ - out_.bytes_from_;
        }
        return result;
    };
    for (;;) {
        if (bits_.overran()) return finish({SpanEnd::truncated, bits_.position(), {}});
        const uint64_t at = bits_.position();
        // Tested before the header is consumed, so the returned bit is where the next span can
        // start. A stop_bit of start_bit + 1 still decodes the first block. Unless any block will
        // do, decoding goes on past stop_bit until a non-final dynamic block follows.
        if (at >= request_.stop_bit && (request_.stop_at == StopAt::any_block || next_is_dynamic()))
            return finish({SpanEnd::boundary, at, {}});
        bits_.refill();
        const bool final_block = bits_.take(1) == 1;
        const uint32_t type = bits_.take(2);
        Flow flow = Flow::damaged;
        const BlockCodes* codes = &fixed_block_codes();
        if (type == 0) {
            flow = marking_ ? stored<uint16_t>() : stored<unsigned char>();
            if (flow == Flow::switch_to_bytes) {
                switch_to_bytes();
                // The stored block is already complete, so only the buffers change and the loop
                // goes on to the next header.
                flow = Flow::end_of_block;
            }
        } else if (type == 3) {
            reason_ = "invalid block type";
        } else {
            if (type == 2) {
                if (!dynamic_) dynamic_ = std::make_unique<BlockCodes>();
                reason_ = read_dynamic_header(bits_, *dynamic_);
                codes = dynamic_.get();
            }
            // After a bad dynamic header flow is still damaged, and the body is not decoded.
            if (reason_.empty()) {
                flow = marking_ ? huffman<uint16_t>(*codes) : huffman<unsigned char>(*codes);
                // The rest of the same block goes on with the same codes, now into bytes. The byte
                // version never asks for a switch, so this runs at most once.
                while (flow == Flow::switch_to_bytes) {
                    switch_to_bytes();
                    flow = huffman<unsigned char>(*codes);
                }
            }
        }
        if (flow != Flow::end_of_block) return finish(failed(flow));
        // Comes before the final-block test, because an end code or a final bit made of padding
        // must not pass for the end of the stream.
        if (bits_.overran()) return finish({SpanEnd::truncated, bits_.position(), {}});
        if (final_block) return finish({SpanEnd::final_block, bits_.position(), {}});
    }
}

SpanResult decode_deflate_span(std::span<const unsigned char> in, const SpanRequest& request,
                               SpanOutput& out) {
    SpanDecoder decoder(in, request, out);
    return decoder.run();
}

// Works in place and so only once: the bytes overwrite the symbols, and after a false return part
// of them is already gone.
bool SpanOutput::resolve(std::span<const unsigned char> window) {
    // Byte i goes to byte i of the buffer, which holds symbol i at byte 2 * (32 KiB + i): never
    // ahead of the symbols still to be read.
    return resolve_marks(marked(), window, reinterpret_cast<unsigned char*>(marked_.data()));
}

bool resolve_marks(std::span<const uint16_t> marked, std::span<const unsigned char> window,
                   unsigned char* dst) {
    // With a full window every mark has a byte, so a single table lookup per symbol replaces the
    // tests of the slower loop below.
    if (window.size() >= deflate_window) {
        // Every symbol is an index into the bytes 0 to 255 and then the window.
        std::array<unsigned char, window_mark + deflate_window> byte_of;
        for (unsigned i = 0; i < window_mark; ++i)
            byte_of[i] = static_cast<unsigned char>(i);
        std::copy(window.end() - deflate_window, window.end(), byte_of.begin() + window_mark);
        for (const uint16_t symbol : marked)
            *dst++ = byte_of[symbol];
        return true;
    }
    // Near the start of a stream: mark w stands for the byte deflate_window - w before the span.
    const size_t missing = deflate_window - window.size();
    // With a window of 1000 bytes, 31768 are missing: mark 32767 gives window[999], while mark
    // 31767 lies before the start of the stream and makes the call fail.
    for (const uint16_t symbol : marked) {
        if (symbol < window_mark) {
            *dst++ = static_cast<unsigned char>(symbol);
            continue;
        }
        const size_t w = symbol - window_mark;
        if (w < missing) return false;
        *dst++ = window[w - missing];
    }
    return true;
}

}  // namespace ks::detail
