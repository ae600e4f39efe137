// Tests of bzip2's block CRC: the catalogued check value, the empty block, and every length up to
// a few hundred bytes against the CRC computed a bit at a time.
#include "io/bzip2_crc.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace ks::detail {
namespace {

// The register shifted one bit at a time, most significant first: slow and plainly right.
uint32_t crc_bit_by_bit(const unsigned char* bytes, size_t size) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t{bytes[i]} << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

TEST(Bzip2Crc, KnownValues) {
    struct Case {
        std::string_view text;
        uint32_t crc;
    };
    // "123456789" is the check value catalogued for CRC-32/BZIP2.
    const Case cases[] = {{"", 0x00000000u}, {"123456789", 0xFC891918u}};
    for (const Case& c : cases) {
        EXPECT_EQ(bzip2_crc(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()),
                  c.crc)
            << c.text;
    }
}

TEST(Bzip2Crc, EveryLengthAndAlignmentMatchesTheBitwiseRegister) {
    std::vector<unsigned char> bytes(600);
    uint32_t x = 12345;
    for (unsigned char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 23);
    }
    // Vector code takes the bulk in wide steps and the rest apart: every split is tried.
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t size = 0; size + offset <= 300; ++size)
            ASSERT_EQ(bzip2_crc(bytes.data() + offset, size),
                      crc_bit_by_bit(bytes.data() + offset, size))
                << "offset " << offset << " size " << size;
}

}  // namespace
}  // namespace ks::detail
