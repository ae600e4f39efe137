// zstd frames decoded with libzstd, their checksums checked.
#include "io/zstd_decoder.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <new>

namespace ks::detail {

// Runs libzstd's streaming decoder on one context that lives as long as the object, so a frame may
// be spread over several step() calls. Each call wraps the two spans in buffers that track a
// position, reports how far both moved, and turns an error code into a text, except for a failed
// allocation, which throws.
ZstdDecoder::ZstdDecoder() : stream_(ZSTD_createDStream()) {
    if (stream_ == nullptr) throw std::bad_alloc();
}

ZstdDecoder::~ZstdDecoder() {
    ZSTD_freeDStream(stream_);
}

ZstdStep ZstdDecoder::step(std::span<const unsigned char> in, std::span<char> out) {
    ZSTD_inBuffer from{in.data(), in.size(), 0};
    ZSTD_outBuffer to{out.data(), out.size(), 0};
    const size_t rc = ZSTD_decompressStream(stream_, &to, &from);
    ZstdStep done;
    // Both counts are set before the result is judged, so a failed step reports its progress too.
    done.consumed = from.pos;
    done.produced = to.pos;
    if (!ZSTD_isError(rc)) {
        // 0: decoded and flushed whole; any other value is a hint of the input still wanted.
        done.frame_ended = rc == 0;
        return done;
    }
    switch (ZSTD_getErrorCode(rc)) {
        case ZSTD_error_memory_allocation:
            throw std::bad_alloc();
        case ZSTD_error_checksum_wrong:
            done.failure = "damaged zstd data (checksum mismatch)";
            break;
        case ZSTD_error_frameParameter_windowTooLarge:
            done.failure = "unsupported zstd data (its window is larger than 128 MiB)";
            break;
        default:
            done.failure = std::string("damaged zstd data (") + ZSTD_getErrorName(rc) + ")";
    }
    return done;
}

}  // namespace ks::detail
