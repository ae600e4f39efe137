// Raw deflate data made by zlib for the tests of the tool's own deflate decoder, with the block
// boundaries that zlib's inflate reports.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ks::test {

/// A step of a linear congruential generator: random numbers that are the same on every run.
inline uint64_t next_random(uint64_t& seed) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
}

/// A connections report of about `size` bytes, its header first: matches of every length at
/// mostly short distances, and many deflate blocks.
inline std::string report_text(size_t size) {
    std::string s = "year,month,day,hour,client,ip,blocks,audio_duration\n";
    uint64_t seed = 99;
    while (s.size() < size) {
        const uint64_t r = next_random(seed);
        const uint64_t q = next_random(seed);
        s += "2024," + std::to_string(r % 12 + 1) + "," + std::to_string(q % 28 + 1) + "," +
             std::to_string(r % 24) + ",Client " + std::to_string(q % 211) + ",10." +
             std::to_string(r % 256) + "." + std::to_string(q % 256) + ".7," +
             std::to_string(r % 900) + "," + std::to_string(q % 100000) + ".25\n";
    }
    return s;
}

/// zlib's raw deflate data of `text` at `level` with `strategy`, flushed with `flush` every
/// `flush_every` bytes of input (0: never). A low `mem_level` makes short blocks.
inline std::string raw_deflate_of(std::string_view text, int level,
                                  int strategy = Z_DEFAULT_STRATEGY, size_t flush_every = 0,
                                  int flush = Z_NO_FLUSH, int mem_level = 8) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, mem_level, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + text.size() / 8 + 1024,
                    '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    int rc = Z_OK;
    do {
        const size_t n =
            flush_every == 0 ? text.size() - at : std::min(flush_every, text.size() - at);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
        z.avail_in = static_cast<uInt>(n);
        at += n;
        rc = deflate(&z, at == text.size() ? Z_FINISH : flush);
    } while (at < text.size());
    const size_t size = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(size);
    return out;
}

/// A block boundary: the bit where a block begins and the output before it.
struct BlockStart {
    uint64_t bit;
    uint64_t output;
};

/// Every block start of raw deflate data, as zlib's inflate finds them, and the count of bytes
/// that the data takes.
inline std::vector<BlockStart> block_starts_of(std::string_view deflated, uint64_t& end_byte) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2");
    std::string out(size_t{1} << 20, '\0');
    std::vector<BlockStart> starts{{0, 0}};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z, Z_BLOCK);
        if (rc == Z_STREAM_END) {
            end_byte = z.total_in;
            break;
        }
        if (rc != Z_OK) throw std::runtime_error("inflate");
        // Bit 128: stopped just after an end-of-block code.
        if ((z.data_type & 128) != 0 && z.avail_out > 0) {
            const uint64_t bit = uint64_t{z.total_in} * 8 - static_cast<uint64_t>(z.data_type & 7);
            if (bit != starts.back().bit) starts.push_back({bit, z.total_out});
        }
    }
    inflateEnd(&z);
    // inflate stops after the final block too, where no block begins.
    if (starts.back().bit + 8 > end_byte * 8) starts.pop_back();
    return starts;
}

}  // namespace ks::test
