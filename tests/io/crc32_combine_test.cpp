// Tests of the CRC-32 combination against the CRC-32 of the whole, as zlib computes it.
#include "io/crc32_combine.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

namespace ks::detail {
namespace {

// The size is narrowed to zlib's 32-bit `uInt`, so `bytes` must be shorter than 4 GiB; the longest
// input here is 4 MiB.
uint32_t crc_of(std::string_view bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(Crc32Combine, EqualsTheCrcOfTheWhole) {
    std::string data;
    uint64_t seed = 9;
    while (data.size() < (size_t{3} << 20)) {
        // Wraps modulo 2^64, and the fixed seed gives the same bytes on every run. The top byte is
        // taken because the low bits of such a generator repeat after short periods.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        data += static_cast<char>(seed >> 56);
    }
    data.append(size_t{1} << 20, '\0');  // zeros: the CRC's register alone moves on
    const uint32_t whole = crc_of(data);
    // Splits at 0 and at the full size leave one side empty, with CRC 0; the one at 3 MiB makes
    // the second part all zeros.
    for (const size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}, size_t{65537},
                               size_t{3} << 20, data.size() - 1, data.size()}) {
        SCOPED_TRACE(split);
        const std::string_view a = std::string_view(data).substr(0, split);
        const std::string_view b = std::string_view(data).substr(split);
        EXPECT_EQ(crc32_combine(crc_of(a), crc_of(b), b.size()), whole);
    }
}

TEST(Crc32Combine, ChainsOverManyPieces) {
    const std::string data(100000, 'q');
    uint32_t combined = 0;
    // 999 does not divide 100000: after 100 full pieces, `substr` clamps the last, at 99900, to
    // 100 bytes.
    for (size_t at = 0; at < data.size(); at += 999) {
        const std::string_view piece = std::string_view(data).substr(at, 999);
        combined = crc32_combine(combined, crc_of(piece), piece.size());
    }
    EXPECT_EQ(combined, crc_of(data));
}

TEST(Crc32Combine, MatchesZlibForLengthsBeyondFourGiB) {
    // Cut to 32 bits, the first length would become 0 and the second 12345.
    for (const uint64_t length :
         {uint64_t{1} << 32, (uint64_t{5} << 32) + 12345, uint64_t{1} << 40}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(crc32_combine(0x12345678, 0x9abcdef0, length),
                  static_cast<uint32_t>(
                      crc32_combine64(0x12345678, 0x9abcdef0, static_cast<z_off64_t>(length))));
    }
}

}  // namespace
}  // namespace ks::detail
