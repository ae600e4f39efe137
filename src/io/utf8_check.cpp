// UTF-8 check with the position of the first sequence at fault.
#include "io/utf8_check.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ks {

namespace {

// Counts the line feeds of a run of ASCII bytes, and finds where the run ends. Returns the
// position of the first byte at or after `i` that is not ASCII, or `size`.
size_t skip_ascii(const unsigned char* bytes, size_t i, size_t size, uint64_t& line_feeds) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    // Line feeds are counted per byte lane (a match is -1, so subtracting adds one) and summed
    // before a lane can overflow.
    __m128i lanes = zero;
    unsigned rounds = 0;
    const auto flush = [&] {
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        line_feeds += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
                      static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        lanes = zero;
        rounds = 0;
    };
    while (i + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (_mm_movemask_epi8(v) != 0) break;
        lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));
        i += 16;
        if (++rounds == 255) flush();
    }
    flush();
#endif
    for (; i < size && bytes[i] < 0x80; ++i)
        line_feeds += bytes[i] == '\n';
    return i;
}

bool is_continuation(unsigned char c) {
    return c >= 0x80 && c <= 0xbf;
}

/// The sequence at bytes[0], of `size` > 0 bytes. A lead byte fixes the length, and for some
/// leads a narrower range for the second byte; a second byte that is a continuation byte but
/// outside that range names what the sequence would have encoded.
Utf8Sequence read_sequence(const unsigned char* bytes, size_t size) {
    const unsigned char b = bytes[0];
    if (b < 0x80) return {1, Utf8Fault::none};
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // range of the second byte
    Utf8Fault below = Utf8Fault::stray, above = Utf8Fault::stray;
    if (b == 0xc0 || b == 0xc1) {
        // Only ever the first of two bytes that encode ASCII the long way.
        return {1, size > 1 && is_continuation(bytes[1]) ? Utf8Fault::overlong : Utf8Fault::stray};
    } else if (b >= 0xc2 && b <= 0xdf) {
        length = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        length = 3;
        if (b == 0xe0) {
            low = 0xa0;
            below = Utf8Fault::overlong;
        } else if (b == 0xed) {
            high = 0x9f;
            above = Utf8Fault::surrogate;
        }
    } else if (b >= 0xf0 && b <= 0xf4) {
        length = 4;
        if (b == 0xf0) {
            low = 0x90;
            below = Utf8Fault::overlong;
        } else if (b == 0xf4) {
            high = 0x8f;
            above = Utf8Fault::too_large;
        }
    } else {
        return {1, Utf8Fault::stray};  // a continuation byte with no lead, or 0xf5..0xff
    }
    for (size_t i = 1; i < length; ++i) {
        if (i == size) return {i, Utf8Fault::cut};
        const unsigned char c = bytes[i];
        if (!is_continuation(c)) return {i, Utf8Fault::stray};
        if (i == 1 && c < low) return {i, below};
        if (i == 1 && c > high) return {i, above};
    }
    return {length, Utf8Fault::none};
}

}  // namespace

Utf8Check check_utf8(const char* data, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    Utf8Check r;
    size_t i = 0;
    while (i < size) {
        i = skip_ascii(bytes, i, size, r.line_feeds);
        if (i >= size) break;
        const Utf8Sequence s = read_sequence(bytes + i, size - i);
        if (s.fault != Utf8Fault::none) {
            r.fault = s.fault;
            r.fault_at = i;
            r.fault_byte = bytes[i];
            return r;
        }
        i += s.length;
    }
    return r;
}

Utf8Sequence first_utf8_sequence(std::string_view text) {
    return read_sequence(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace ks
