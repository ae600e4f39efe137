// One bzip2 block through libbz2, which decodes only whole streams: the block is framed as a
// stream of its own, whose combined CRC is the block's.
#include "io/bzip2_block.hpp"

#include <bzlib.h>

#include <new>

#include "io/bzip2_marks.hpp"

namespace ks::detail {

namespace {

/// Bytes written bit by bit, the first bit the highest of the first byte.
class BitWriter {
  public:
    explicit BitWriter(std::vector<unsigned char>& bytes) : bytes_(bytes) {}

    /// Appends the lowest `count` bits of `value`, highest first.
    void put(uint64_t value, unsigned count) {
        while (count > 0) {
            const unsigned room = 8 - fill_;
            const unsigned take = count < room ? count : room;
            const auto piece =
                static_cast<unsigned>((value >> (count - take)) & ((1u << take) - 1));
            if (fill_ == 0) bytes_.push_back(0);
            bytes_.back() = static_cast<unsigned char>(bytes_.back() | (piece << (room - take)));
            fill_ = (fill_ + take) % 8;
            count -= take;
        }
    }

  private:
    std::vector<unsigned char>& bytes_;
    unsigned fill_ = 0;  // bits used in the last byte; 0 when it is full or there is none
};

/// "BZh", the level, the block's bits moved to a byte boundary, then the end magic and the
/// block's CRC as the stream's.
std::vector<unsigned char> one_block_stream(const unsigned char* bytes, size_t size, uint64_t begin,
                                            uint64_t end, int level, uint32_t crc) {
    std::vector<unsigned char> stream;
    const uint64_t bits = end - begin;
    stream.reserve(static_cast<size_t>(4 + bits / 8 + 12));
    stream.insert(stream.end(), {'B', 'Z', 'h', static_cast<unsigned char>('0' + level)});
    const size_t first = static_cast<size_t>(begin / 8);
    const unsigned shift = static_cast<unsigned>(begin % 8);
    const size_t whole = static_cast<size_t>(bits / 8);
    for (size_t i = 0; i < whole; ++i) {
        const unsigned high = bytes[first + i];
        const unsigned low = first + i + 1 < size ? bytes[first + i + 1] : 0u;
        stream.push_back(static_cast<unsigned char>((high << shift) | (low >> (8 - shift))));
    }
    BitWriter writer(stream);
    const auto rest = static_cast<unsigned>(bits % 8);
    if (rest > 0) writer.put(bits_at(bytes, size, begin + whole * 8, rest), rest);
    writer.put(bzip2_end_magic, 48);
    writer.put(crc, 32);
    return stream;
}

}  // namespace

std::optional<uint32_t> decode_bzip2_block(const unsigned char* bytes, size_t size, uint64_t begin,
                                           uint64_t end, int level, std::vector<char>& out) {
    // The magic and the CRC at least, and no more than the bytes hold.
    if (end < begin + 80 || end > uint64_t{size} * 8) return std::nullopt;
    const auto crc = static_cast<uint32_t>(bits_at(bytes, size, begin + 48, 32));
    std::vector<unsigned char> stream = one_block_stream(bytes, size, begin, end, level, crc);

    bz_stream z{};
    const int init = BZ2_bzDecompressInit(&z, 0, 0);
    if (init == BZ_MEM_ERROR) throw std::bad_alloc();
    if (init != BZ_OK) return std::nullopt;
    struct End {
        bz_stream& z;
        ~End() { BZ2_bzDecompressEnd(&z); }
    } ending{z};

    // Text fills a block with about its size in bytes; runs of one byte may make it far more.
    out.resize(static_cast<size_t>(level) * 100000 + 4096);
    size_t made = 0;
    z.next_in = reinterpret_cast<char*>(stream.data());
    z.avail_in = static_cast<unsigned>(stream.size());
    for (;;) {
        if (made == out.size()) out.resize(out.size() * 2);
        z.next_out = out.data() + made;
        z.avail_out = static_cast<unsigned>(out.size() - made);
        const int rc = BZ2_bzDecompress(&z);
        made = out.size() - z.avail_out;
        if (rc == BZ_STREAM_END) break;
        if (rc == BZ_MEM_ERROR) throw std::bad_alloc();
        // Wanting more input than the stream holds is as bad as any data error.
        if (rc != BZ_OK || (z.avail_in == 0 && z.avail_out > 0)) return std::nullopt;
    }
    out.resize(made);
    return crc;
}

}  // namespace ks::detail
