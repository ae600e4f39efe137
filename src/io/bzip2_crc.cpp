// bzip2's block CRC, eight bytes a step through eight tables.
#include "io/bzip2_crc.hpp"

#include <array>

namespace ks::detail {

namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// tables[k][b]: the CRC register after byte b followed by k zero bytes is shifted in.
CrcTables make_crc_tables() {
    CrcTables tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b << 24;
        for (int i = 0; i < 8; ++i)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        tables[0][b] = c;
    }
    for (size_t k = 1; k < 8; ++k)
        for (size_t b = 0; b < 256; ++b)
            tables[k][b] = (tables[k - 1][b] << 8) ^ tables[0][tables[k - 1][b] >> 24];
    return tables;
}

const CrcTables crc_tables = make_crc_tables();

}  // namespace

uint32_t bzip2_crc(const unsigned char* bytes, size_t size) {
    const CrcTables& t = crc_tables;
    uint32_t crc = 0xffffffffu;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const unsigned char* p = bytes + i;
        crc ^= uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xff] ^ t[5][(crc >> 8) & 0xff] ^
              t[4][crc & 0xff] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < size; ++i)
        crc = (crc << 8) ^ t[0][(crc >> 24) ^ bytes[i]];
    return ~crc;
}

}  // namespace ks::detail
