// CRC-32 combination by arithmetic on polynomials over GF(2) modulo the CRC's polynomial.
#include "io/crc32_combine.hpp"

#include <array>
#include <cstddef>

namespace ks::detail {

namespace {

// Reflected: bit 31 holds x^0, bit 0 holds x^31.
constexpr uint32_t polynomial = 0xedb88320;
constexpr uint32_t x_power_0 = uint32_t{1} << 31;

// a * b modulo the polynomial.
constexpr uint32_t multiply(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = x_power_0; m != 0; m >>= 1) {
        if ((a & m) != 0) product ^= b;
        b = (b & 1) != 0 ? (b >> 1) ^ polynomial : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial, for every k that a 64-bit count of bits can need.
constexpr std::array<uint32_t, 67> x_powers_of_two = [] {
    std::array<uint32_t, 67> powers{};
    powers[0] = x_power_0 >> 1;  // x^1
    for (size_t k = 1; k < powers.size(); ++k)
        powers[k] = multiply(powers[k - 1], powers[k - 1]);
    return powers;
}();

// x^(8 * bytes) modulo the polynomial.
uint32_t x_power_of_bytes(uint64_t bytes) {
    uint32_t power = x_power_0;
    for (size_t k = 3; bytes != 0; bytes >>= 1, ++k)
        if ((bytes & 1) != 0) power = multiply(x_powers_of_two[k], power);
    return power;
}

}  // namespace

uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
    // Appending B shifts A's remainder by B's bits; the pre- and post-conditioning of the two
    // CRCs cancel out.
    return multiply(x_power_of_bytes(length_b), crc_a) ^ crc_b;
}

}  // namespace ks::detail
