// xz data decoded with liblzma, the blocks of a stream on several threads where they allow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <lzma.h>

namespace ks::detail {

/// What one XzDecoder::step did.
struct XzStep {
    size_t consumed = 0;
    size_t produced = 0;
    /// Why the data cannot be decoded, a stable text such as "truncated xz data"; nullptr when it
    /// can.
    const char* failure = nullptr;
};

/// One or more concatenated xz streams, decoded as their input arrives.
///
/// With `threads` above 0, liblzma decodes the blocks of a stream on up to that many threads of
/// its own, and the output still comes in order. It can only for blocks whose headers give their
/// sizes, which is what xz writes when it compresses on several threads (and not with -T1): a
/// stream of one block, or of blocks without sizes, is decoded on the calling thread, as with 0.
class XzDecoder {
  public:
    /// Throws std::bad_alloc when memory runs out, std::runtime_error when liblzma refuses to
    /// start.
    explicit XzDecoder(unsigned threads);
    ~XzDecoder();
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;

    /// Decodes from `in` into `out` until the input is used up or the output is full; the input
    /// not consumed must be offered again. `input_ends` tells that no byte follows `in`, which
    /// is how the decoder learns where the last of the concatenated streams ends. With threads
    /// the call may wait for the output it fills. Throws std::bad_alloc when memory runs out.
    XzStep step(std::span<const unsigned char> in, std::span<char> out, bool input_ends);
    /// The last stream has ended, and the input with it.
    bool finished() const { return finished_; }
    /// The input that the output given so far was decoded from, as near as can be told; it never
    /// decreases. The threads take in the input of several blocks ahead of the output, which
    /// the input consumed would count.
    uint64_t input_behind_output() const { return input_behind_output_; }

  private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool finished_ = false;
    uint64_t input_behind_output_ = 0;
};

}  // namespace ks::detail
