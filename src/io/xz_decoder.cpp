// xz data decoded with liblzma's stream decoder, threaded where the file allows it.
#include "io/xz_decoder.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace ks::detail {

namespace {

// The threads' buffers (a block's compressed and decoded bytes, and its dictionary: about 35 MiB
// a thread for xz -6) may take this much; liblzma decodes on fewer threads rather than take
// more. A quarter of the memory is the limit that xz itself sets by default.
uint64_t threading_memory() {
    const uint64_t quarter = lzma_physmem() / 4;
    return quarter > 0 ? quarter : uint64_t{256} << 20;
}

}  // namespace

XzDecoder::XzDecoder(unsigned threads) {
    lzma_ret rc = LZMA_OK;
    if (threads == 0) {
        rc = lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED);
    } else {
        lzma_mt options{};
        options.flags = LZMA_CONCATENATED;
        options.threads = threads;
        // A read waits until it has filled its block: the reader wants nothing sooner.
        options.timeout = 0;
        options.memlimit_threading = threading_memory();
        options.memlimit_stop = UINT64_MAX;
        rc = lzma_stream_decoder_mt(&stream_, &options);
    }
    if (rc == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (rc != LZMA_OK) throw std::runtime_error("cannot start the xz decoder");
}

XzDecoder::~XzDecoder() {
    lzma_end(&stream_);
}

XzStep XzDecoder::step(std::span<const unsigned char> in, std::span<char> out, bool input_ends) {
    stream_.next_in = in.data();
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream_.avail_out = out.size();
    // With concatenated streams the decoder learns of the end of the data only from FINISH.
    const lzma_ret rc = lzma_code(&stream_, input_ends ? LZMA_FINISH : LZMA_RUN);
    // The threads' progress gives the ratio of input to output of the data decoded so far.
    uint64_t progress_in = 0;
    uint64_t progress_out = 0;
    lzma_get_progress(&stream_, &progress_in, &progress_out);
    if (progress_out > 0) {
        const auto behind = static_cast<uint64_t>(static_cast<long double>(stream_.total_out) *
                                                  static_cast<long double>(progress_in) /
                                                  static_cast<long double>(progress_out));
        input_behind_output_ = std::max(input_behind_output_, std::min(behind, stream_.total_in));
    }
    XzStep done;
    done.consumed = in.size() - stream_.avail_in;
    done.produced = out.size() - stream_.avail_out;
    switch (rc) {
        case LZMA_OK:
            break;
        case LZMA_STREAM_END:
            finished_ = true;
            break;
        case LZMA_MEM_ERROR:
            throw std::bad_alloc();
        case LZMA_FORMAT_ERROR:
            done.failure = "not xz data";
            break;
        case LZMA_OPTIONS_ERROR:
            done.failure = "unsupported xz data (unknown options)";
            break;
        case LZMA_BUF_ERROR:
            done.failure =
                stream_.total_in == 0 ? "not xz data (the file is empty)" : "truncated xz data";
            break;
        default:
            done.failure = "damaged xz data";
    }
    return done;
}

}  // namespace ks::detail
