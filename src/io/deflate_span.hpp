// Raw deflate data decoded from a block start inside a stream, with the 32 KiB of output
// before it known or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ks::detail {

/// The 32 KiB of output that deflate's distances may reach back into.
inline constexpr size_t deflate_window = size_t{32} * 1024;
/// A marked symbol at or above this stands for byte (symbol - window_mark) of the unknown
/// window: window_mark + deflate_window - 1 is the byte just before the span.
inline constexpr uint16_t window_mark = 256;

/// How a span ended.
enum class SpanEnd {
    /// At the block boundary asked for; bit() is that block's first bit.
    boundary,
    /// After the block marked final; bit() is just past its end-of-block code.
    final_block,
    /// Not deflate data: a bad block type, bad code lengths, a code or distance that is invalid.
    damaged,
    /// The span ended inside a block.
    truncated,
    /// The output reached the limit it was given.
    too_long,
};

/// Where a span stops.
enum class StopAt {
    /// At the first block boundary at or after the stop bit.
    any_block,
    /// At the first boundary at or after the stop bit that a dynamic block follows: the kind of
    /// block the block finder looks for.
    dynamic_block,
};

/// What to decode.
struct SpanRequest {
    uint64_t start_bit = 0;  // a block's first bit, counted from the span's first byte
    uint64_t stop_bit = UINT64_MAX;
    StopAt stop_at = StopAt::any_block;
    /// Output beyond this is not made (too_long); it bounds what damaged data can cost.
    uint64_t max_output = UINT64_MAX;
    /// The output expected, for the first allocation of a fresh SpanOutput.
    size_t expected_output = 0;
    /// The output before the start, up to 32 KiB of it; or unknown, which marks the output that
    /// depends on it.
    bool window_known = false;
    std::span<const unsigned char> window;
};

/// The output of a span: first what depends on an unknown window, as 16-bit symbols (bytes, and
/// marks of window bytes at window_mark and above), then plain bytes once 32 KiB of output in a
/// row depend on nothing before the span.
class SpanOutput {
  public:
    std::span<const uint16_t> marked() const {
        return std::span<const uint16_t>(marked_).subspan(deflate_window, marked_size_);
    }
    std::span<const unsigned char> bytes() const {
        return std::span<const unsigned char>(bytes_).subspan(bytes_from_, bytes_size_);
    }
    uint64_t size() const { return marked_size_ + bytes_size_; }

    /// Turns the marked output into bytes in place, the marks taken from `window` as
    /// resolve_marks() does; false when a mark reaches before it. resolved() then holds them.
    bool resolve(std::span<const unsigned char> window);
    /// The marked output as bytes, once resolve() has succeeded.
    std::span<const unsigned char> resolved() const {
        return {reinterpret_cast<const unsigned char*>(marked_.data()), marked_size_};
    }

  private:
    friend class SpanDecoder;
    std::vector<uint16_t> marked_;
    size_t marked_size_ = 0;  // after the window's marks
    std::vector<unsigned char> bytes_;
    size_t bytes_from_ = 0;  // after the window
    size_t bytes_size_ = 0;
};

/// How decode_deflate_span ended.
struct SpanResult {
    SpanEnd end = SpanEnd::damaged;
    uint64_t bit = 0;
    std::string_view reason;  // for damaged data
};

/// Decodes the raw deflate data of `in` from `request.start_bit`, which must begin a block, into
/// `out` (its earlier contents replaced), until the block boundary asked for or the final block.
/// Safe on any input: every failure is reported, none is thrown but std::bad_alloc.
SpanResult decode_deflate_span(std::span<const unsigned char> in, const SpanRequest& request,
                               SpanOutput& out);

/// Writes `marked` as bytes, the marks taken from `window` (the output before the span, its last
/// byte last; shorter than 32 KiB near the start of a stream) to `dst`, which may be where
/// `marked` is (each byte is written before the symbol it replaces is read). False when a mark
/// reaches before the window.
bool resolve_marks(std::span<const uint16_t> marked, std::span<const unsigned char> window,
                   unsigned char* dst);

}  // namespace ks::detail
