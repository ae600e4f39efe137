// zstd frames decoded with libzstd's streaming decoder.
#pragma once

#include <cstddef>
#include <span>
#include <string>

// libzstd's decoding context, the type behind its ZSTD_DStream.
struct ZSTD_DCtx_s;

namespace ks::detail {

/// What one ZstdDecoder::step did.
struct ZstdStep {
    size_t consumed = 0;
    size_t produced = 0;
    /// The frame is decoded, its checksum checked and its output all given; another may follow.
    bool frame_ended = false;
    /// Why the data cannot be decoded; empty when it can.
    std::string failure;
};

/// One zstd frame at a time (skippable frames pass through as frames with no output), decoded as
/// its input arrives.
class ZstdDecoder {
  public:
    /// Throws std::bad_alloc when memory runs out.
    ZstdDecoder();
    ~ZstdDecoder();
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    /// Decodes from `in` into `out` until the frame ends, the input is used up or the output is
    /// full; the input not consumed belongs to what follows the frame, or must be offered again.
    /// Throws std::bad_alloc when memory runs out.
    ZstdStep step(std::span<const unsigned char> in, std::span<char> out);

  private:
    ZSTD_DCtx_s* stream_;
};

}  // namespace ks::detail
