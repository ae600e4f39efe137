// UTF-8 check with the position of the first bad byte.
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

}  // namespace

Utf8Check check_utf8(const char* data, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    Utf8Check r;
    size_t i = 0;
    while (i < size) {
        i = skip_ascii(bytes, i, size, r.line_feeds);
        if (i >= size) break;
        const unsigned char b = bytes[i];
        unsigned pending = 0;
        unsigned char low = 0x80, high = 0xbf;  // range of the next continuation byte
        if (b >= 0xc2 && b <= 0xdf) {
            pending = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            pending = 2;
            if (b == 0xe0) low = 0xa0;   // no overlong forms
            if (b == 0xed) high = 0x9f;  // no surrogates
        } else if (b >= 0xf0 && b <= 0xf4) {
            pending = 3;
            if (b == 0xf0) low = 0x90;
            if (b == 0xf4) high = 0x8f;  // nothing above U+10FFFF
        } else {
            r.bad = true;
            r.bad_at = i;
            r.bad_byte = b;
            return r;
        }
        ++i;
        for (; pending > 0; --pending, ++i) {
            if (i == size) {
                r.cut = true;
                return r;
            }
            const unsigned char c = bytes[i];
            if (c < low || c > high) {
                r.bad = true;
                r.bad_at = i;
                r.bad_byte = c;
                return r;
            }
            low = 0x80;
            high = 0xbf;
        }
    }
    return r;
}

}  // namespace ks
