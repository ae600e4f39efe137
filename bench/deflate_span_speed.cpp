// Speed of the tool's own deflate decoder on one core: a whole gzip member decoded as one span,
// and its blocks found again from a few offsets. Usage: bench_deflate_span_speed FILE.gz
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "io/deflate_block_finder.hpp"
#include "io/deflate_span.hpp"

namespace {

// The length of a gzip header without its optional fields' checks; 0 when it is not one.
size_t gzip_header_size(const std::vector<unsigned char>& f) {
    // Eighteen bytes are the 10-byte fixed header plus the 8-byte trailer, so the reads of f[10]
    // and f[11] below stay inside the file.
    if (f.size() < 18 || f[0] != 0x1f || f[1] != 0x8b || f[2] != 8) return 0;
    const unsigned flags = f[3];
    size_t at = 10;
    // The extra field starts with its own length, low byte first: bytes 06 00 move `at` from 10 to
    // 18.
    if ((flags & 4) != 0) at += 2 + (f[at] | size_t{f[at + 1]} << 8);
    // Name, then comment: each is text closed by a zero byte, and at++ also steps past that zero.
    for (const unsigned flag : {8u, 16u})
        if ((flags & flag) != 0)
            while (at < f.size() && f[at++] != 0) {
            }
    if ((flags & 2) != 0) at += 2;
    return at;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.gz\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    const size_t header = gzip_header_size(bytes);
    // A real header is at least 10 bytes, so 0 is free to mean failure; a file that cannot be
    // opened reads as empty and ends here too.
    if (header == 0) {
        std::fprintf(stderr, "not gzip: %s\n", argv[1]);
        return 1;
    }
    // Bit positions from here on count from the end of the header; the span still includes the
    // gzip trailer.
    const std::span<const unsigned char> deflate(bytes.data() + header, bytes.size() - header);
    ks::detail::SpanOutput out;
    for (int run = 0; run < 3; ++run) {
        ks::detail::SpanRequest request;
        // Nothing precedes the start of a member, so no back reference can need earlier bytes.
        request.window_known = true;
        const auto start = std::chrono::steady_clock::now();
        const ks::detail::SpanResult result =
            ks::detail::decode_deflate_span(deflate, request, out);
        const double took = seconds_since(start);
        std::printf("whole member: end %d, %llu bytes in %.3f s, %.0f MB/s\n",
                    static_cast<int>(result.end), static_cast<unsigned long long>(out.size()), took,
                    static_cast<double>(out.size()) / took / 1e6);
    }
    ks::detail::SpanOutput scratch;
    for (int run = 0; run < 2; ++run) {
        const auto start = std::chrono::steady_clock::now();
        uint64_t scanned = 0;
        int found = 0;
        // Offsets are in bytes, and the condition keeps each 1 MiB search window inside the data:
        // 20 MiB gives probes at 1, 9 and 17 MiB, while 2 MiB or less gives none.
        for (uint64_t offset = 1 << 20; offset + (1 << 20) < deflate.size(); offset += 8 << 20) {
            const auto bit = ks::detail::find_dynamic_block(deflate, offset * 8,
                                                            (offset + (1 << 20)) * 8, scratch);
            if (bit) {
                ++found;
                // Only windows with a hit add to the sum, which matches the division by `found`
                // below.
                scanned += *bit - offset * 8;
            }
        }
        for (uint64_t offset : {uint64_t{1} << 20, uint64_t{40} << 20}) {
            const auto bit = ks::detail::find_dynamic_block(deflate, offset * 8,
                                                            (offset + (1 << 20)) * 8, scratch);
            if (!bit) continue;
            ks::detail::SpanRequest request;
            // window_known is not set here: deflate may refer back up to 32 KiB, and those bytes
            // have not been decoded.
            request.start_bit = *bit;
            // 4 << 23 bits is 4 MiB of compressed input, whereas the speed printed below counts
            // decoded bytes.
            request.stop_bit = *bit + (uint64_t{4} << 23);
            const auto t = std::chrono::steady_clock::now();
            const ks::detail::SpanResult result =
                ks::detail::decode_deflate_span(deflate, request, out);
            const double took = seconds_since(t);
            std::printf(
                "4 MiB from a found start: end %d, %zu marked and %zu plain bytes, %.0f MB/s\n",
                static_cast<int>(result.end), out.marked().size(), out.bytes().size(),
                static_cast<double>(out.size()) / took / 1e6);
        }
        // The tests of `found` avoid dividing by zero when no window had a hit.
        std::printf("finder: %d starts, %.0f bits scanned on average, %.3f ms each\n", found,
                    found ? static_cast<double>(scanned) / found : 0.0,
                    found ? seconds_since(start) * 1e3 / found : 0.0);
    }
    return 0;
}
